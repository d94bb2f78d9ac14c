// Reading model files: versions, parts and their materials, the four-influence
// rule, tangents, the headerless variant, the POV-Ray export, and what bad files
// give (the parts before a bad one stay; nothing reads out of range).
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "render/model.h"
#include "tests/support/log_capture.h"

namespace
{

ModelPart *parse(const std::string &text)
{
    return parse_model(text.data(), text.size(), "@test.vm");
}

int part_count(const ModelPart *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// One lit triangle in the xy plane facing +z, texture u along x and v along y.
const char *const TRIANGLE = "32 1 0.5 0.5 0.5 3 1\n"
                             "0 0 0  0 0 1  0 0\n"
                             "1 0 0  0 0 1  1 0\n"
                             "0 1 0  0 0 1  0 1\n"
                             "0 1 2\n";

TEST(ModelFile, VersionsAndParts)
{
    struct {
        const char *text;
        int parts; // 0: rejected
    } cases[] = {
        {"VM1\n", 1},         {"VM3\n", 0},
        {"VM\n", 0},          {"VM 1\n", 0}, // the version follows at once
        {"VM2 -1 skel\n", 0},                // impossible bone count
        {"VM2 11 skel\n", 0},                // more bones than can be drawn
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ModelPart *m = parse(std::string(c.text) + TRIANGLE);
        EXPECT_EQ(part_count(m), c.parts);
        free_model(m);
    }
    ModelPart *two = parse(std::string("VM1\n") + TRIANGLE + TRIANGLE);
    ASSERT_EQ(part_count(two), 2);
    EXPECT_EQ(two->bone_count, 0);
    EXPECT_EQ(two->next->triangle_count, 1);
    EXPECT_EQ(two->name, "@test.vm");
    // v is stored flipped, for GL's texture rows.
    EXPECT_FLOAT_EQ(two->uvs[5], 0);
    EXPECT_FLOAT_EQ(two->uvs[1], 1);
    free_model(two);
    // Version 2 with no bones is an ordinary model; the skeleton name is ignored.
    ModelPart *v2 = parse(std::string("VM2 0 ") + std::string(1500, 'x') + "\n" + TRIANGLE);
    ASSERT_EQ(part_count(v2), 1);
    EXPECT_EQ(v2->positions.size(), 9u);
    free_model(v2);
}

TEST(ModelFile, MaterialsFromThePartHeader)
{
    struct {
        const char *header;
        bool env;
        float shininess, alpha;
    } cases[] = {
        {"16 0.3 1 0.9 0.8", false, 16, 1},   // lit: a is ignored
        {"-1 0.5 1 1 1", true, -1, 0.5f},     // reflective, tint a × colour
        {"-2 0.3 0.2 0.2 0.2", false, -2, 1}, // ambient only
        {"-5 0.25 1 1 1", false, -5, 0.25f},  // other negatives keep a as alpha
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        std::string t = TRIANGLE;
        t = std::string(c.header) + t.substr(t.find(" 3 1"));
        ModelPart *m = parse("VM1 " + std::string(TRIANGLE) + t);
        ASSERT_EQ(part_count(m), 2);
        EXPECT_EQ(m->next->has_env, c.env);
        EXPECT_EQ(m->has_env, c.env); // the first part tells whether any part is
        EXPECT_EQ(m->next->shininess, c.shininess);
        EXPECT_FLOAT_EQ(m->next->specular[3], c.alpha);
        free_model(m);
    }
}

// The one vertex of a four-bone model with the given weights: its kept influences.
void influences(const char *weights, float w[4], int b[4])
{
    ModelPart *m = parse(std::string("VM2 4 rider\n1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 ") + weights);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->weights.size(), 4u);
    for (int k = 0; k < 4; k++) {
        w[k] = m->weights[k];
        b[k] = m->bone_indices[k];
    }
    free_model(m);
}

TEST(ModelFile, FourInfluencesPerVertex)
{
    LogCapture log;
    struct {
        const char *weights;
        float w[4];
        int b[4];
        bool warns;
    } cases[] = {
        // Two kept, in the first empty slots, scaled to sum to 1.
        {"0 0.5 0 0.5", {0.5f, 0.5f, 0, 0}, {1, 3, 0, 0}, false},
        {"0 2 0 2", {0.5f, 0.5f, 0, 0}, {1, 3, 0, 0}, false},
        // No positive weight (zero, negative or not a number): bone 0, four quarters.
        {"0 0 0 0", {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}, false},
        {"-1 -2 0 nan", {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}, false},
        {"0.25 -3 0.75 0", {0.25f, 0.75f, 0, 0}, {0, 2, 0, 0}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.weights);
        float w[4];
        int b[4];
        log.clear();
        influences(c.weights, w, b);
        EXPECT_EQ(log.contains("Warning"), c.warns);
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(w[k], c.w[k]) << k;
            EXPECT_EQ(b[k], c.b[k]) << k;
        }
    }

    // Five influences on a ten-bone model: the fifth takes the smallest slot, with
    // one warning for the part.
    std::string text = "VM2 10 rider\n1 1 1 1 1 2 0\n";
    for (int v = 0; v < 2; v++)
        text += "0 0 0 0 0 1 0 0 0.1 0.2 0.3 0.4 0.5 0 0 0 0 0\n";
    log.clear();
    ModelPart *m = parse(text);
    ASSERT_NE(m, nullptr);
    const float expect_w[4] = {0.5f / 1.4f, 0.2f / 1.4f, 0.3f / 1.4f, 0.4f / 1.4f};
    const int expect_b[4] = {4, 1, 2, 3};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(m->weights[4 + k], expect_w[k], 1e-6);
        EXPECT_EQ(m->bone_indices[4 + k], expect_b[k]);
    }
    std::string logged = log.text();
    EXPECT_NE(logged.find("Warning: vertex with more than 4 bone influences in '@test.vm'"),
              std::string::npos);
    EXPECT_EQ(logged.find("influences", logged.find("influences") + 1), std::string::npos);
    // Skinned parts keep the rest pose beside the working copy.
    EXPECT_EQ(m->positions.size(), 12u);
    EXPECT_EQ(m->tangents.size(), 12u);
    free_model(m);
}

TEST(ModelFile, Tangents)
{
    // Whichever way the texture runs along the face, the tangent frame (T, N x T)
    // has its second axis along the texture's rows as stored (v flipped), so a
    // normal map reads the same on mirrored and unmirrored faces.
    const char *const mappings[] = {
        "0 0  1 0  0 1", // u along +x, v along +y
        "1 0  0 0  1 1", // mirrored: u along -x
        "0 1  1 1  0 0", // mirrored: v along -y
    };
    for (const char *uv : mappings) {
        SCOPED_TRACE(uv);
        float u[6];
        sscanf(uv, "%f %f %f %f %f %f", &u[0], &u[1], &u[2], &u[3], &u[4], &u[5]);
        char text[256];
        snprintf(
            text, sizeof text,
            "VM1 1 1 1 1 1 3 1\n0 0 0 0 0 1 %g %g\n1 0 0 0 0 1 %g %g\n0 1 0 0 0 1 %g %g\n0 1 2\n",
            u[0], u[1], u[2], u[3], u[4], u[5]);
        ModelPart *m = parse(text);
        ASSERT_NE(m, nullptr);
        // Stored t grows along y where file v falls along y.
        double t_along_y = m->uvs[5] - m->uvs[1];
        for (int v = 0; v < 3; v++) {
            const float *t = &m->tangents[3 * v];
            EXPECT_NEAR(std::fabs(t[0]), 1, 1e-6);
            // N x T with N = +z is (-T.y, T.x, 0): its y part must follow t.
            EXPECT_GT(t[0] * t_along_y, 0);
        }
        free_model(m);
    }
    // The same texture point at every corner: a tangent along the longer edge, so
    // tiny that a well-mapped face sharing a vertex decides its direction.
    ModelPart *m = parse("VM1 1 1 1 1 1 5 2\n"
                         "0 0 0 0 0 1 0.5 0.5\n0 2 0 0 0 1 0.5 0.5\n1 0 0 0 0 1 0.5 0.5\n"
                         "1 0 0 0 0 1 1 0.5\n0 1 0 0 0 1 0.5 1\n"
                         "0 2 1\n0 3 4\n");
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->tangents[3 * 1 + 1], 1, 1e-6);        // only in the degenerate face: +y
    EXPECT_NEAR(std::fabs(m->tangents[3 * 0]), 1, 1e-5); // shared: the mapped face wins
    free_model(m);
}

TEST(ModelFile, HeaderlessVariant)
{
    ModelPart *m = parse("3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
    ASSERT_EQ(part_count(m), 1);
    EXPECT_EQ(m->shininess, 32);
    EXPECT_FLOAT_EQ(m->specular[0], 1);
    EXPECT_FLOAT_EQ(m->specular[3], 1);
    free_model(m);
    EXPECT_EQ(parse("3 1\n0 0 0 0 0 1 0 0\n"), nullptr);
    EXPECT_EQ(parse("not a model"), nullptr);
    EXPECT_EQ(parse(""), nullptr);
}

TEST(ModelFile, BadPartsAreDroppedWithWhatFollows)
{
    LogCapture log;
    const std::string good = std::string("VM1\n") + TRIANGLE;
    struct {
        const char *what;
        std::string second;  // the part after a good one
        const char *warning; // null: dropped silently, as a file that ends there
    } cases[] = {
        {"truncated vertex", "1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0", nullptr},
        {"truncated triangles",
         "1 1 1 1 1 3 2\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n"
         "0 1 0 0 0 1 0 0\n0 1 2\n0 1",
         nullptr},
        {"truncated header", "1 1 1 1 1 3", nullptr},
        {"a word for a number", "1 1 1 1 1 3 1\n0 0 zero 0 0 1 0 0\n", nullptr},
        {"enormous counts", "1 1 1 1 1 2000000000 2000000000\n0 0 0\n", nullptr},
        {"negative vertex count", "1 1 1 1 1 -3 1\n0 1 2\n", "negative vertex or triangle"},
        {"negative triangle count", "1 1 1 1 1 3 -1\n0 0 0 0 0 1 0 0\n", "negative vertex"},
        {"index past the vertices",
         "1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n"
         "0 1 0 0 0 1 0 0\n0 1 3\n",
         "triangle index out of range"},
        {"negative index",
         "1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n"
         "0 1 0 0 0 1 0 0\n0 -1 2\n",
         "triangle index out of range"},
        {"NaN coordinate",
         "1 1 1 1 1 3 1\nnan 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n"
         "0 1 0 0 0 1 0 0\n0 1 2\n",
         "coordinate or weight out of range"},
        {"huge coordinate",
         "1 1 1 1 1 3 1\n0 1e30 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n"
         "0 1 0 0 0 1 0 0\n0 1 2\n",
         "coordinate or weight out of range"},
        {"infinite normal",
         "1 1 1 1 1 3 1\n0 0 0 0 0 inf 0 0\n1 0 0 0 0 1 0 0\n"
         "0 1 0 0 0 1 0 0\n0 1 2\n",
         "coordinate or weight out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // A good part after a bad one goes too; a truncated file has nothing after.
        bool truncated = std::string(c.what).find("truncated") == 0;
        ModelPart *m = parse(good + c.second + (truncated ? "" : TRIANGLE));
        EXPECT_EQ(part_count(m), 1);
        if (c.warning)
            EXPECT_TRUE(log.contains(std::string("Warning: ") + c.warning)) << log.text();
        else
            EXPECT_FALSE(log.contains("Warning")) << log.text();
        free_model(m);
    }
    log.clear();
    EXPECT_EQ(parse("VM2 12 rider\n"), nullptr);
    EXPECT_TRUE(log.contains("Warning: 12 bones in '@test.vm', at most 10 can be drawn"));
    // An infinite weight would poison the sum the weights are scaled by.
    EXPECT_EQ(parse("VM2 2 rider\n1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 inf 1\n"), nullptr);
}

TEST(ModelFile, PovRayMesh)
{
    ModelPart *m = parse(std::string("VM1\n") + TRIANGLE);
    ASSERT_NE(m, nullptr);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buffer, &size);
    write_povray_mesh(m, f);
    fclose(f);
    std::string out(buffer, size);
    free(buffer);
    free_model(m);
    EXPECT_EQ(out,
              "mesh2 {\n"
              "  vertex_vectors {\n    3,\n    <0, 0, 0>,\n    <1, 0, 0>,\n    <0, 1, 0>\n  }\n"
              "  normal_vectors {\n    3,\n    <0, 0, 1>,\n    <0, 0, 1>,\n    <0, 0, 1>\n  }\n"
              "  uv_vectors {\n    3,\n    <0, 1>,\n    <1, 1>,\n    <0, 0>\n  }\n"
              "  face_indices {\n    1,\n    <0, 1, 2>\n  }\n"
              "}\n");
}

} // namespace
