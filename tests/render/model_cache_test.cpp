// The model cache: one copy per name (a case mismatch still finds it, with a
// warning), levels of detail found beside a game-data model and chosen by
// distance and detail, the colour variants a texture set asks for, and sweeping
// by generation. No GL context: models are read without display lists.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "render/model.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace
{

// A one-triangle model whose x coordinate tells the files apart.
std::string tiny_model(int tag)
{
    return "VM1 16 1 1 1 1 3 1\n" + std::to_string(tag) + " 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n" +
           "0 1 0 0 0 1 0 1\n0 1 2\n";
}

int tag_of(const ModelPart *m)
{
    return m ? (int)m->positions[0] : -1;
}

class ModelCache : public TempHomeTest
{
  protected:
    void TearDown() override
    {
        free_all_models();
        TempHomeTest::TearDown();
    }
    void put(const std::string &name, int tag) { write_bytes(data + name, tiny_model(tag)); }
};

TEST_F(ModelCache, OneCopyPerNameWithLevelsInOrder)
{
    put("bike.vm", 1);
    put("bike_lod6.5.vm", 3);
    put("bike_lod5.vm", 2);
    put("bike_lod.vm", 9); // no number: not a level
    put("bike_lodge.vm", 9);
    put("bikes_lod4.vm", 9); // another model's level
    LogCapture log;
    ModelPart *m = load_model("@bike.vm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(load_model("@bike.vm"), m);
    EXPECT_FALSE(log.contains("case mismatch"));
    EXPECT_EQ(load_model("@BIKE.vm"), m);
    EXPECT_TRUE(log.contains("Warning: case mismatch on '@BIKE.vm'"));
    EXPECT_EQ(cached_models().size(), 1u);

    ASSERT_NE(m->lod_next, nullptr);
    ASSERT_NE(m->lod_next->lod_next, nullptr);
    EXPECT_EQ(m->lod_next->lod_next->lod_next, nullptr);
    EXPECT_EQ(m->lod_distance, 0);
    EXPECT_DOUBLE_EQ(m->lod_next->lod_distance, 32);
    EXPECT_NEAR(m->lod_next->lod_next->lod_distance, 90.51, 0.01);
    EXPECT_EQ(tag_of(m->lod_next), 2);
    EXPECT_EQ(tag_of(m->lod_next->lod_next), 3);

    // At the default detail (factor 1, bias 0) a level is used from its own distance.
    struct {
        double distance;
        int tag;
    } cases[] = {{0, 1}, {31.9, 1}, {32, 2}, {90, 2}, {90.6, 3}, {1e6, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(tag_of(choose_model_level(m, c.distance, 1, 0)), c.tag);
    }
    // Detail 100 (factor 0, bias 0): always the full model. Detail 0 (factor 8, bias
    // 50): the levels nearer than the bias are used at once, the others 8 times as
    // early.
    EXPECT_EQ(tag_of(choose_model_level(m, 1e6, 0, 0)), 1);
    EXPECT_EQ(tag_of(choose_model_level(m, 0, 8, 50)), 2);
    EXPECT_EQ(tag_of(choose_model_level(m, 5, 8, 50)), 2);
    EXPECT_EQ(tag_of(choose_model_level(m, 5.1, 8, 50)), 3);
}

TEST_F(ModelCache, LevelsFourAndSix)
{
    put("m.vm", 1);
    put("m_lod4.vm", 2);
    put("m_lod6.vm", 3);
    ModelPart *m = load_model("@m.vm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(tag_of(choose_model_level(m, 15.9, 1, 0)), 1);
    EXPECT_EQ(tag_of(choose_model_level(m, 16, 1, 0)), 2);
    EXPECT_EQ(tag_of(choose_model_level(m, 63.9, 1, 0)), 2);
    EXPECT_EQ(tag_of(choose_model_level(m, 64, 1, 0)), 3);
}

TEST_F(ModelCache, VariantsOfATextureSet)
{
    put("crf450_frame.vm", 1);
    put("crf450_frame-red.vm", 2);
    put("skins/crf450_frame-blue.vm", 3);
    LogCapture log;
    struct {
        const char *texture;
        int tag; // -1: none
        const char *warning;
    } cases[] = {
        {nullptr, 1, nullptr},
        {"@crf450.png", 1, nullptr},     // no set named
        {"@crf450-one.png", 1, nullptr}, // one dash: no set
        {"@crf450-red-x.png", 2, nullptr},
        {"@skins/crf450-blue-x.png", 3, nullptr}, // beside the texture
        {"@crf450-green-x.png", -1, "Warning: Can't load @crf450_frame-green.vm\n"},
        {"@skins/crf450-green-x.png", -1,
         "Warning: Can't load @crf450_frame-green.vm or @skins/crf450_frame-green.vm\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.texture ? c.texture : "none");
        log.clear();
        EXPECT_EQ(tag_of(load_model_variant("@crf450_frame.vm", c.texture, true)), c.tag);
        EXPECT_EQ(log.text(), c.warning ? c.warning : "");
        log.clear();
        load_model_variant("@crf450_frame.vm", c.texture, false);
        EXPECT_EQ(log.text(), "");
    }
    log.clear();
    EXPECT_EQ(load_model_variant("@missing.vm", nullptr, true), nullptr);
    EXPECT_EQ(log.text(), "Warning: Can't load @missing.vm\n");
}

TEST_F(ModelCache, SweptByGeneration)
{
    put("a.vm", 1);
    put("b.vm", 2);
    put("c.vm", 3);
    ASSERT_NE(load_model("@a.vm"), nullptr); // before the first track: generation 0
    begin_model_generation();
    ASSERT_NE(load_model("@b.vm"), nullptr);
    ASSERT_NE(load_model("@c.vm"), nullptr);
    begin_model_generation();
    load_model("@c.vm"); // asked for again by the next track
    sweep_models();
    ASSERT_EQ(cached_models().size(), 2u);
    EXPECT_EQ(tag_of(cached_models()[0]), 1); // generation 0 stays
    EXPECT_EQ(tag_of(cached_models()[1]), 3);
    // A generation-0 model asked for again belongs to that generation from then on.
    load_model("@a.vm");
    begin_model_generation();
    sweep_models();
    EXPECT_TRUE(cached_models().empty());
    EXPECT_EQ(load_model("@nothing.vm"), nullptr);
}

} // namespace
