// The renderer's per-slot racer table: filled when the race says a racer was created,
// emptied when it is freed; each model is asked for with the texture it goes with,
// a texture that does not load gives way to its group's default, and the plate
// takes its colours from the bike texture's info text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/racer_graphics.h"
#include "sim/catalogue.h"
#include "sim/racer.h"

namespace
{

std::vector<std::string> asked; // "model with texture"
const char *present = "";       // model names, ";"-separated, that "load"
int models_alive, plates_alive;

void *fake_model(const char *name, const char *texture, bool warn)
{
    asked.push_back(std::string(name) + " with " + (texture ? texture : "none") +
                    (warn ? "" : " quietly"));
    std::string key = std::string(";") + name + ";";
    if (!strstr(present, key.c_str()))
        return nullptr;
    models_alive++;
    return new int(1);
}

unsigned fake_map(const char *texture, const char *fallback, bool specular)
{
    return strstr(texture, "wheels") && !specular && fallback ? 7 : 0;
}

unsigned fake_plate(const char *text, unsigned)
{
    plates_alive++;
    return strcmp(text, "1234567") == 0 ? 9 : 0;
}

void fake_free_texture(unsigned)
{
    plates_alive--;
}

bool was_asked(const std::string &what)
{
    return std::find(asked.begin(), asked.end(), what) != asked.end();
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

TEST(RacerGraphics, ModelsWithTheirTexturesThenTheDefaults)
{
    GraphicsLoaders loaders = {fake_texture, fake_model, fake_free,
                               fake_map,     fake_plate, fake_free_texture};
    racer_graphics_set_loaders(&loaders);
    asked.clear();
    models_alive = plates_alive = 0;
    present = ";@crf450v2013_frame.vm;@front_wheel.vm;@rear_wheel.vm;";
    Racer racer{};
    racer.model = *choose_bike_model("crf450(2013)");
    racer.head_texture = "missing-head.png";
    racer.bike_texture = "skins/crf450-red-x.png";
    racer.wheel_texture = "wheels.png";
    strcpy(racer.plate, "1234567");

    racer_graphics_created(3, &racer);
    const RacerGraphics &g = racer_graphics(3);
    ASSERT_TRUE(g.used);
    EXPECT_STREQ(g.model_names[MODEL_FRAME], "@crf450v2013_frame.vm");
    EXPECT_NE(g.models[MODEL_FRAME], nullptr);
    EXPECT_STREQ(g.texture_names[TEXTURE_BIKE], "skins/crf450-red-x.png");
    EXPECT_TRUE(was_asked("@crf450v2013_side_plates.vm with skins/crf450-red-x.png"));
    EXPECT_STREQ(g.texture_names[TEXTURE_WHEEL], "wheels.png");
    EXPECT_EQ(g.normal_maps[TEXTURE_WHEEL], 7u);
    EXPECT_EQ(g.specular_maps[TEXTURE_WHEEL], 0u);
    // No rider texture, and the head texture did not load: their defaults instead.
    EXPECT_STREQ(g.texture_names[TEXTURE_RIDER], "@rider_body.png");
    EXPECT_STREQ(g.texture_names[TEXTURE_HEAD], "@rider_head.png");
    EXPECT_TRUE(was_asked("@rider_head.vm with @rider_head.png"));
    // A missing plate or first-person body is normal: asked for without a warning.
    EXPECT_TRUE(was_asked("@rider_plate.vm with @rider_body.png quietly"));
    EXPECT_TRUE(was_asked("@rider_body_fp.vm with @rider_body.png quietly"));
    EXPECT_EQ(g.plate_texture, 9u);
    // The racer itself keeps the names it was created with.
    EXPECT_STREQ(racer.head_texture, "missing-head.png");

    racer_graphics_reload();
    EXPECT_EQ(models_alive, 3);
    EXPECT_EQ(plates_alive, 1);
    racer_graphics_freed(3, &racer);
    EXPECT_FALSE(racer_graphics(3).used);
    EXPECT_EQ(models_alive, 0);
    EXPECT_EQ(plates_alive, 0);
    racer_graphics_set_loaders(nullptr);
}

TEST(RacerGraphics, PlateColoursFromTheTextureInfo)
{
    struct {
        const char *info;
        unsigned char paper[3], ink[3];
    } cases[] = {
        {nullptr, {255, 255, 255}, {0, 0, 0}},
        {"[numberbackground:1,0.5,0][numberforeground:0,0,1]", {255, 127, 0}, {0, 0, 255}},
        // Out of range numbers are clamped; a tag without three numbers is ignored.
        {"x [numberforeground:2,-1,0.5] [numberbackground:0.5,0.5]",
         {255, 255, 255},
         {255, 0, 127}},
        {"[numberbackground:nan,0,0]", {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.info ? c.info : "none");
        unsigned char paper[3], ink[3];
        plate_colours(c.info, paper, ink);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(paper[k], c.paper[k]) << k;
            EXPECT_EQ(ink[k], c.ink[k]) << k;
        }
    }
}

} // namespace
