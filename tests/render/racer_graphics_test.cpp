// The renderer's per-slot racer table: filled when the race says a racer was created,
// emptied when it is freed; the texture's colour variant is tried before the plain
// model, and a texture that does not load gives way to its group's default.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race/race_observer.h"
#include "render/racer_graphics.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "tests/support/log_capture.h"

namespace
{

std::vector<std::string> asked;
const char *present = ""; // names, ";"-separated, that "load"
int models_alive;

void *fake_model(const char *name, unsigned)
{
    asked.push_back(name);
    std::string key = std::string(";") + name + ";";
    if (!strstr(present, key.c_str()))
        return nullptr;
    models_alive++;
    return new int(1);
}

unsigned fake_texture(const char *name)
{
    return strstr(name, "missing") ? 0 : 1;
}

void fake_free(void *model)
{
    models_alive--;
    delete (int *)model;
}

TEST(RacerGraphics, TheTextureVariantFirstThenTheDefaults)
{
    GraphicsLoaders loaders = {fake_texture, fake_model, fake_free};
    racer_graphics_set_loaders(&loaders);
    asked.clear();
    models_alive = 0;
    present = ";@crf450v2013_frame-red.vm;@front_wheel.vm;@rear_wheel.vm;";
    LogCapture log;
    Racer racer{};
    racer.model = *choose_bike_model("crf450(2013)");
    racer.head_texture = "missing-head.png";
    racer.bike_texture = "skins/crf450-red-x.png";
    racer.wheel_texture = "wheels.png";

    const RaceObserver *o = racer_graphics_observer();
    o->racer_created(3, &racer);
    const RacerGraphics &g = racer_graphics(3);
    ASSERT_TRUE(g.used);
    EXPECT_STREQ(g.model_names[MODEL_FRAME], "@crf450v2013_frame.vm");
    EXPECT_NE(g.models[MODEL_FRAME], nullptr);
    EXPECT_STREQ(g.texture_names[TEXTURE_BIKE], "skins/crf450-red-x.png");
    EXPECT_NE(std::find(asked.begin(), asked.end(), "skins/crf450v2013_side_plates-red.vm"),
              asked.end());
    EXPECT_TRUE(log.contains("Warning: Can't load @crf450v2013_side_plates-red.vm or "
                             "skins/crf450v2013_side_plates-red.vm"));
    EXPECT_STREQ(g.texture_names[TEXTURE_WHEEL], "wheels.png");
    // No rider texture, and the head texture did not load: their defaults instead.
    EXPECT_STREQ(g.texture_names[TEXTURE_RIDER], "@rider_body.png");
    EXPECT_STREQ(g.texture_names[TEXTURE_HEAD], "@rider_head.png");
    EXPECT_FALSE(log.contains("rider_plate")) << "a missing plate model is no warning";
    // The racer itself keeps the names it was created with.
    EXPECT_STREQ(racer.head_texture, "missing-head.png");

    racer_graphics_reload();
    EXPECT_EQ(models_alive, 3);
    o->racer_freed(3, &racer);
    EXPECT_FALSE(racer_graphics(3).used);
    EXPECT_EQ(models_alive, 0);
    racer_graphics_set_loaders(nullptr);
}

} // namespace
