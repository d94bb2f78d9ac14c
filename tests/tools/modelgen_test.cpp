// The generated models and textures: made the same way every time, one set per
// graphics stem of the catalogue with their levels of detail, every part where
// the physics puts its body, and the skinned rider reaching the grips and the
// pegs when the game's skeleton poses him on a bike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "render/model.h"
#include "render/rider_skeleton.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "sim/racer_body.h"
#include "sim/racer_pose.h"
#include "sim/rider_feet.h"
#include "sim/world.h"
#include "tests/support/temp_home.h"
#include "tools/modelgen.h"

namespace
{

const std::string DESCRIPTIONS = std::string(RUTTMOOR_SOURCE_DIR) + "/data/models";

// Every model the descriptions make, by file name, read back by the game's reader.
class Generated : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        std::vector<modelgen::Model> built;
        ASSERT_TRUE(modelgen::build_models(DESCRIPTIONS, &built));
        for (const modelgen::Model &m : built) {
            std::string text = modelgen::format_model(m.mesh, m.skeleton);
            texts[m.file] = text;
            models[m.file] = parse_model(text.data(), text.size(), m.file.c_str());
        }
    }
    static void TearDownTestSuite()
    {
        for (auto &[name, m] : models)
            free_model(m);
        models.clear();
        texts.clear();
    }
    static const ModelPart *model(const std::string &name)
    {
        auto it = models.find(name);
        return it == models.end() ? nullptr : it->second;
    }
    // The bounds of a model's rest positions.
    static void bounds(const ModelPart *m, double lo[3], double hi[3])
    {
        for (int k = 0; k < 3; k++) {
            lo[k] = 1e30;
            hi[k] = -1e30;
        }
        for (const ModelPart *p = m; p; p = p->next) {
            size_t rest = p->bone_count ? 3 * (size_t)p->vertex_count : 0;
            for (int i = 0; i < p->vertex_count; i++) {
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], (double)p->positions[rest + 3 * i + k]);
                    hi[k] = std::max(hi[k], (double)p->positions[rest + 3 * i + k]);
                }
            }
        }
    }
    static std::map<std::string, std::string> texts;
    static std::map<std::string, ModelPart *> models;
};

std::map<std::string, std::string> Generated::texts;
std::map<std::string, ModelPart *> Generated::models;

TEST_F(Generated, TheSameEveryTime)
{
    std::vector<modelgen::Model> again;
    ASSERT_TRUE(modelgen::build_models(DESCRIPTIONS, &again));
    ASSERT_EQ(again.size(), texts.size());
    for (const modelgen::Model &m : again)
        EXPECT_EQ(modelgen::format_model(m.mesh, m.skeleton), texts[m.file]) << m.file;
}

TEST_F(Generated, EveryStemHasItsPartsAndLevels)
{
    static const char *const parts[] = {"_frame",       "_side_plates", "_fork_upper",
                                        "_front_plate", "_fork_lower",  "_swingarm"};
    std::set<std::string> stems;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        stems.insert(bike_model(i)->graphics_stem);
    for (const std::string &stem : stems) {
        SCOPED_TRACE(stem);
        for (const char *part : parts)
            EXPECT_NE(model(stem + part + ".vm"), nullptr) << part;
        EXPECT_NE(model(stem + "_frame_lod4.vm"), nullptr);
        EXPECT_NE(model(stem + "_frame_lod5.5.vm"), nullptr);
    }
    for (const char *name :
         {"front_wheel.vm", "rear_wheel.vm", "rider_body.vm", "rider_body_fp.vm", "rider_head.vm",
          "rider_plate.vm", "rider_body_lod4.vm", "tuffblock.vm", "banner.vm", "startgate.vm"})
        EXPECT_NE(model(name), nullptr) << name;
    // Coarser levels have fewer triangles.
    auto triangles = [](const ModelPart *m) {
        int n = 0;
        for (; m; m = m->next)
            n += m->triangle_count;
        return n;
    };
    for (const char *base : {"crf450v2013_frame", "rider_body", "front_wheel", "rider_head"}) {
        SCOPED_TRACE(base);
        int full = triangles(model(std::string(base) + ".vm"));
        int near = triangles(model(std::string(base) + "_lod4.vm"));
        int far = triangles(model(std::string(base) + "_lod5.5.vm"));
        EXPECT_LT(near, full);
        EXPECT_LT(far, near);
    }
    // The rider, his plate and his first-person body are skinned on nine bones; the
    // reflective parts come last.
    for (const char *name : {"rider_body.vm", "rider_body_fp.vm", "rider_plate.vm"})
        EXPECT_EQ(model(name)->bone_count, RIDER_BONE_COUNT) << name;
    for (const auto &[name, m] : models) {
        bool reflective = false;
        for (const ModelPart *p = m; p; p = p->next) {
            EXPECT_FALSE(reflective && p->shininess != SHININESS_REFLECTIVE) << name;
            reflective |= p->shininess == SHININESS_REFLECTIVE;
        }
    }
}

TEST_F(Generated, PartsSitWhereTheBodiesAre)
{
    const BikeModel &b = *bike_model(0);
    double lo[3], hi[3];
    // Wheels: round the axle, reaching the tyre's outer radius (knobs a little past).
    struct {
        const char *name;
        const WheelRecord &w;
    } wheels[] = {{"front_wheel.vm", b.front_wheel}, {"rear_wheel.vm", b.rear_wheel}};
    for (const auto &w : wheels) {
        SCOPED_TRACE(w.name);
        bounds(model(w.name), lo, hi);
        double outer = w.w.tyre_centre_radius + w.w.tyre_section_radius;
        for (int k : {1, 2}) {
            EXPECT_NEAR(hi[k], outer, 0.06);
            EXPECT_NEAR(lo[k], -outer, 0.06);
        }
        EXPECT_LT(hi[0], 0.45);
    }
    // The swingarm reaches from its pivot (the chain on to the engine's sprocket just
    // ahead of it) to the rear axle; the fork's sliders end at the front axle.
    bounds(model("crf450v2013_swingarm.vm"), lo, hi);
    EXPECT_LT(lo[2] + b.swingarm_position.z, b.swingarm_pivot.z);
    EXPECT_GT(lo[2] + b.swingarm_position.z, b.swingarm_pivot.z - 0.4);
    EXPECT_NEAR(hi[2] + b.swingarm_position.z, b.rear_wheel.axle.z + 0.12, 0.05);
    bounds(model("crf450v2013_fork_lower.vm"), lo, hi);
    EXPECT_LT(lo[1] + b.fork_lower_position.y, b.front_wheel.axle.y - 0.05);
    // The frame stays clear of the ground, and clear of the wheels' paths.
    bounds(model("crf450v2013_frame.vm"), lo, hi);
    EXPECT_GT(lo[1] + b.frame_position.y, 1.1);
    EXPECT_LT(hi[2] + b.frame_position.z, b.rear_wheel.axle.z + 1);
}

class GeneratedRider : public Generated
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(create_physics_world());
        racer = create_racer("crf450(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(racer, nullptr);
    }
    void TearDown() override
    {
        destroy_racer(racer);
        destroy_physics_world();
    }
    Racer *racer = nullptr;
};

// The rider model posed by the skeleton on a bike at rest and at full steer: the
// middle of each glove is on its grip and each sole is on its peg.
TEST_F(GeneratedRider, GlovesOnTheGripsSolesOnThePegs)
{
    ModelPart *rider = const_cast<ModelPart *>(model("rider_body.vm"));
    ASSERT_NE(rider, nullptr);
    for (double steer : {0.0, 0.7, -0.7}) {
        SCOPED_TRACE(steer);
        const double at[3] = {50, racer->model.frame_position.y, 50}, q[4] = {1, 0, 0, 0};
        // The rider on the design seat point: no offset along his slide.
        const BikeModel &m = racer->model;
        RiderPlacement seat = {};
        seat.by_slide = true;
        seat.slide = -m.rider_slide_low / (m.rider_slide_high - m.rider_slide_low);
        pose_racer(racer, at, q, steer, -0.15, -0.25, &seat, 0, 0);
        RiderBones bones;
        rider_bones(racer, nullptr, nullptr, &bones);
        // Rest-pose places of the grip and the peg: the hand point and the foot point.
        struct Reach {
            const char *what;
            double rest[3];
            double world[3];
            double within;
        } reaches[4];
        for (int i = 0; i < 2; i++) {
            double side = i ? 1 : -1;
            dVector3 g, p;
            dBodyGetRelPointPos(racer->bodies[BODY_FORK_UPPER], RIDER_GRIPS[i][0],
                                RIDER_GRIPS[i][1], RIDER_GRIPS[i][2], g);
            dBodyGetRelPointPos(racer->bodies[BODY_FRAME], RIDER_PEGS[i][0], RIDER_PEGS[i][1],
                                RIDER_PEGS[i][2], p);
            reaches[i] = {"glove", {side * 2.606, 0.875, 0.01}, {g[0], g[1], g[2]}, 0.2};
            reaches[2 + i] = {"sole", {side * 0.269, -3.909, 0.01}, {p[0], p[1], p[2]}, 0.25};
        }
        for (ModelPart *part = rider; part; part = part->next)
            skin_part(part, RIDER_BONE_COUNT, bones.centres, bones.translations, bones.rotations);
        // The posed vertices that were near each reach point at rest: their middle.
        for (const Reach &r : reaches) {
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (const ModelPart *part = rider; part; part = part->next) {
                const float *rest = part->positions.data() + 3 * part->vertex_count;
                for (int i = 0; i < part->vertex_count; i++) {
                    double d = 0;
                    for (int k = 0; k < 3; k++)
                        d += (rest[3 * i + k] - r.rest[k]) * (rest[3 * i + k] - r.rest[k]);
                    if (d > 0.35 * 0.35)
                        continue;
                    for (int k = 0; k < 3; k++)
                        sum[k] += part->positions[3 * i + k];
                    n++;
                }
            }
            ASSERT_GT(n, 3) << r.what;
            double d = 0;
            for (int k = 0; k < 3; k++)
                d += (sum[k] / n - r.world[k]) * (sum[k] / n - r.world[k]);
            EXPECT_LT(std::sqrt(d), r.within) << r.what << " " << r.rest[0];
        }
    }
}

TEST(ModelgenTextures, LiveriesGearHelmetsWheelsAndMaps)
{
    std::string out = std::filesystem::temp_directory_path() / "modelgen-textures-XXXXXX";
    ASSERT_NE(mkdtemp(out.data()), nullptr);
    ASSERT_TRUE(modelgen::paint_textures(DESCRIPTIONS, out));
    auto exists = [&](const std::string &name) {
        return std::filesystem::exists(out + "/" + name);
    };
    // Every catalogue entry's default texture, with the shared maps beside it.
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        std::string t = bike_model(i)->default_texture;
        EXPECT_TRUE(exists(t + ".png")) << t;
        EXPECT_TRUE(exists(t + "_norm.png")) << t;
        EXPECT_TRUE(exists(t + "_spec.png")) << t;
    }
    int gear = 0, helmets = 0, wheels = 0;
    for (const auto &e : std::filesystem::directory_iterator(out)) {
        std::string n = e.path().filename().string();
        gear += n.rfind("rider_body-", 0) == 0;
        helmets += n.rfind("rider_head-", 0) == 0;
        wheels += n.rfind("wheels-", 0) == 0;
    }
    EXPECT_GE(gear, 3);
    EXPECT_GE(helmets, 2);
    EXPECT_GE(wheels, 2);
    for (const char *name : {"wheels.png", "rider_body.png", "rider_head.png", "wheels_norm.png",
                             "rider_body_norm.png", "tuffblock.png", "banner.png", "startgate.ppm"})
        EXPECT_TRUE(exists(name)) << name;
    std::filesystem::remove_all(out);
}

} // namespace
