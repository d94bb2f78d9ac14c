// The track's edit interface on a small generated track: each change and its undo
// and redo leave exactly what was there, every change is heard once by the
// listeners (with the rectangle the ground must be drawn again over), changes that
// cannot be made leave the track alone, and a full listener table names who was
// left out.
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/intern.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "track/gates.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_edit.h"

namespace
{

// One record per listener call: what names the callback, rect holds a terrain event's first
// column, first row, last column and last row, and kind holds an objects event's kind, with -1
// where it does not apply.
struct Heard {
    char what; // 't'errain, 'o'bjects, 'g'ates
    int rect[4];
    int kind;
};

// The recorder's captureless lambdas can only reach this global. Each check clears it after
// reading, and SetUp clears it after its own refresh, so every test starts with no events.
std::vector<Heard> heard;

// Value-initialising g leaves every field other than x, z, dz and radius at zero, so two gates
// built with the same arguments compare equal byte for byte.
TimingGate checkpoint(float x, float z, float radius)
{
    TimingGate g{};
    g.x = x, g.z = z, g.dz = 1, g.radius = radius;
    return g;
}

// Registered in SetUp and removed in TearDown. Each callback appends exactly one Heard, so a test
// can count events as well as read them.
const TrackEditListener recorder = {
    .name = "recorder",
    .terrain_changed =
        [](Terrain *, int c0, int r0, int c1, int r1) {
            // The rectangle is stored in the order the callback receives it. Kind -1 marks this
            // record as not being an objects event.
            heard.push_back({'t', {c0, r0, c1, r1}, -1});
        },
    .objects_changed =
        [](int kind) {
            heard.push_back({'o', {0, 0, 0, 0}, kind});
        },
    .gates_changed =
        []() {
            heard.push_back({'g', {0, 0, 0, 0}, -1});
        },
};

// A 9 x 9 field (k = 2, 8 ft cells) with two tile types, one starting gate, one
// billboard, one statue with a shape, one decal and three checkpoints.
class TrackEditTest : public TempHomeTest
{
  protected:
    // Writes every file of track "t" into the temporary home, loads it, subscribes the recorder
    // and normalises the shading before any test runs.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // A header, then ':', then 81 samples of two bytes each in row-major order, with the
        // column varying fastest.
        std::string hf = "2 8.0 0.0 16.0\n:";
        for (int j = 0; j < 9; j++)
            for (int i = 0; i < 9; i++) {
                // Raw values rise with both column and row. The largest, at i = j = 8, is (56 +
                // 24) * 500 = 40000, which still fits in two bytes. For example, i = 1, j = 0
                // gives 3500, stored as the bytes 172 and 13.
                int v = (i * 7 + j * 3) * 500;
                // The low byte is written first and the high byte second.
                hf += (char)(v & 255);
                hf += (char)(v >> 8);
            }
        put("terrain.hf", hf);
        // 243 bytes is 9 * 9 samples times 3 channels, all holding one value, so this shading
        // cannot match the heights.
        put("shadingx2.ppm", "P6\n9 9\n255\n" + std::string(243, '\100'));
        // Two tile types, 0 and 1, are loaded. Type 2 is therefore one the track lacks, which the
        // failure test relies on.
        put("tileinfo", "addtile\naddtile\n");
        // 16 zero bytes form a 4 x 4 map of type 0. Four tiles of two sample intervals each span
        // the 8 intervals of the 9-sample field.
        put("tilemap", std::string(16, '\0'));
        put("billboards", "[ 10 2 10 ] 3 1 @tree.png\n");
        put("statues", "[ 20 0 20 ] 0.5 @rock.vm @rock.ppm @ball.shp\n");
        put("decals", "[ 30 30 ] 0 4 1 @mud.png\n");
        // Three checkpoints, numbered 0 to 2. Per the tests' own comments, the 100001 entry in the
        // normal lap is checkpoint 1 as timing only.
        put("timing_gates", "startinggate:\n[5 0 5] 0 null null null\n"
                            "checkpoints:\n10 [10 0 40] [0 0 1]\n10 [40 0 40] [1 0 0]\n"
                            "10 [40 0 10] [0 0 -1]\n"
                            "firstlap:\n0 1 2\nnormallap:\n0 100001 2\n");
        // Written in the data root rather than under t/, because the statue names it as @ball.shp.
        // TearDown's check on the shape cache depends on it being loaded.
        ASSERT_TRUE(write_bytes(data + "ball.shp", "1\n0 0 0 1 1 25000 2500\n"));
        ASSERT_EQ(load_track("t"), 1);
        // Subscribing before the refresh is harmless: whatever the refresh reports is discarded by
        // the clear two lines below.
        ASSERT_TRUE(track_edit_listen(&recorder));
        // The file's shading is not what the heights give: make it so, so that a
        // refreshed sample can be compared with one that was never touched.
        Terrain *t = track_terrain();
        // Recomputes shading over every sample, so an edit that changes only a rectangle's shading
        // leaves all other samples equal to the snapshot taken afterwards.
        refresh_terrain_rect(t, 0, 0, t->grid_size - 1, t->grid_size - 1);
        heard.clear();
    }
    void TearDown() override
    {
        // Unsubscribes before freeing, so the teardown cannot append events into a recorder that
        // no test will read.
        track_edit_unlisten(&recorder);
        free_track();
        // Every shape loaded for a statue, including one loaded again by an undo, must have been
        // released by free_track.
        EXPECT_EQ(shape_cache_count(), 0);
        TempHomeTest::TearDown();
    }
    void put(const std::string &name, const std::string &bytes)
    {
        // A fatal failure here returns only from put, not from SetUp. The later ASSERT on
        // load_track is what stops the setup.
        ASSERT_TRUE(write_bytes(data + "t/" + name, bytes));
    }
};

struct TerrainState {
    std::vector<float> heights;
    std::vector<uint8_t> shading, tiles;
    float min_height, max_height;
    // Floats are compared with ==, so undo and redo must restore heights and the height range bit
    // for bit, not merely approximately.
    bool operator==(const TerrainState &o) const
    {
        return heights == o.heights && shading == o.shading && tiles == o.tiles &&
               min_height == o.min_height && max_height == o.max_height;
    }
};

TerrainState terrain_state()
{
    const Terrain *t = track_terrain();
    // Builds new vectors from the terrain's arrays, so later edits do not change a snapshot
    // already taken.
    return {t->heights, t->shading, t->tile_map, t->min_height, t->max_height};
}

void expect_one_terrain_event(int c0, int r0, int c1, int r1)
{
    // If this assertion fails it returns before clearing heard, and the next check in the same
    // test will then also fail.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].what, 't');
    EXPECT_EQ(heard[0].rect[0], c0);
    EXPECT_EQ(heard[0].rect[1], r0);
    EXPECT_EQ(heard[0].rect[2], c1);
    EXPECT_EQ(heard[0].rect[3], r1);
    heard.clear();
}

TEST_F(TrackEditTest, HeightsChangeAndUndoAndRedoExactlyWithOneEventEach)
{
    // The ground is drawn again over the rectangle and the ring of samples around it
    // whose normals changed, cut at the field's edge.
    struct Case {
        const char *what;
        int rect[4];
        int event[4];
        float add;
    } cases[] = {
        {"inside", {3, 2, 5, 4}, {2, 1, 6, 5}, 3.5f},
        {"one sample", {4, 4, 4, 4}, {3, 3, 5, 5}, -20.0f},
        {"corner", {0, 0, 1, 2}, {0, 0, 2, 3}, 40.0f},
        {"whole field", {0, 0, 8, 8}, {0, 0, 8, 8}, 0.25f},
    };
    // Each event rectangle is the edited rectangle grown by one sample on every side and clipped
    // to 0..8. For example, inside 3,2..5,4 becomes 2,1..6,5; corner 0,0..1,2 becomes 0,0..2,3;
    // the whole field stays 0,0..8,8.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Terrain *t = track_terrain();
        TerrainState before = terrain_state();
        std::vector<float> values;
        // Values are laid out row by row, with the column varying fastest and a row width of 9,
        // matching the indexing heights[j * 9 + i]. Each new value is the old height plus add.
        for (int j = c.rect[1]; j <= c.rect[3]; j++)
            for (int i = c.rect[0]; i <= c.rect[2]; i++)
                values.push_back(t->heights[j * 9 + i] + c.add);
        int count = t->modification_count;

        TrackEdit undo;
        ASSERT_TRUE(
            track_edit_heights(c.rect[0], c.rect[1], c.rect[2], c.rect[3], values.data(), &undo));
        expect_one_terrain_event(c.event[0], c.event[1], c.event[2], c.event[3]);
        // The last value in the list belongs to the rectangle's bottom-right sample, index
        // last_row * 9 + last_column.
        EXPECT_EQ(t->heights[c.rect[3] * 9 + c.rect[2]], values.back());
        EXPECT_GT(t->modification_count, count);
        EXPECT_TRUE(t->modified);
        // The range widens to hold the new heights.
        EXPECT_LE(t->min_height, std::min(before.min_height, values.front()));
        EXPECT_GE(t->max_height, std::max(before.max_height, values.back()));
        // Shading outside the event's rectangle is untouched.
        for (int j = 0; j < 9; j++)
            for (int i = 0; i < 9; i++) {
                bool inside =
                    i >= c.event[0] && i <= c.event[2] && j >= c.event[1] && j <= c.event[3];
                if (!inside) {
                    // Only the first channel of each sample is compared. An ASSERT stops at the
                    // first stray sample instead of reporting all 81.
                    ASSERT_EQ(t->shading[(j * 9 + i) * 3], before.shading[(j * 9 + i) * 3]);
                }
            }
        TerrainState edited = terrain_state();
        // Confirms each case really changes something, so the restore checks that follow are not
        // trivially true.
        EXPECT_FALSE(edited == before);

        TrackEdit redo;
        // Applying the undo fills redo with the inverse edit. The event rectangle is the same
        // because the same samples change back.
        ASSERT_TRUE(track_edit_apply(undo, &redo));
        expect_one_terrain_event(c.event[0], c.event[1], c.event[2], c.event[3]);
        EXPECT_TRUE(terrain_state() == before);

        // Applying redo refills undo, which overwrites the old undo, so the next line can restore
        // the original state with it.
        ASSERT_TRUE(track_edit_apply(redo, &undo));
        expect_one_terrain_event(c.event[0], c.event[1], c.event[2], c.event[3]);
        EXPECT_TRUE(terrain_state() == edited);
        // All cases share one fixture, so each case must put the heights back before the next one
        // snapshots them. Passing nullptr asks for no inverse, and the clear below drops this
        // call's event.
        ASSERT_TRUE(track_edit_apply(undo, nullptr));
        heard.clear();
    }
}

TEST_F(TrackEditTest, TilesChangeAndUndoWithTheirSamplesRedrawn)
{
    const uint8_t ones[] = {1, 1, 1, 1, 1, 1};
    TerrainState before = terrain_state();
    Terrain *t = track_terrain();
    TrackEdit undo;
    // The tile rectangle covers columns 1..3 and rows 2..3, six tiles in row-major order.
    ASSERT_TRUE(track_edit_tiles(1, 2, 3, 3, ones, &undo)); // 3 wide, 2 high
    // Tile (i, j) covers the samples 2i..2i + 2, 2j..2j + 2.
    expect_one_terrain_event(2, 4, 8, 8);
    // Each point is 8 feet times a sample index plus one, which lands just inside the tile that
    // starts at that sample.
    EXPECT_EQ(tile_at(t, 8 * 2 + 1, 8 * 4 + 1), 1); // tile (1, 2)
    EXPECT_EQ(tile_at(t, 8 * 6 + 1, 8 * 6 + 1), 1); // tile (3, 3)
    EXPECT_EQ(tile_at(t, 1, 8 * 4 + 1), 0);         // tile (0, 2)
    EXPECT_EQ(tile_at(t, 8 * 2 + 1, 8 * 2 + 1), 0); // tile (1, 1)
    // A tile edit must leave every height exactly as it was.
    EXPECT_EQ(t->heights, before.heights);

    ASSERT_TRUE(track_edit_apply(undo, nullptr));
    expect_one_terrain_event(2, 4, 8, 8);
    EXPECT_TRUE(terrain_state() == before);
}

TEST_F(TrackEditTest, ChangesThatCannotBeMadeLeaveTheTrackAndTheListenersAlone)
{
    // Sixteen zeros are enough for the largest rectangle any case passes.
    const float h[16] = {};
    // Type 2 is not among the two loaded tile types.
    const uint8_t tiles[4] = {0, 1, 2, 0};
    const float nan[1] = {NAN};
    TimingGate gate = checkpoint(1, 1, 5);
    struct Case {
        const char *what;
        std::function<bool(TrackEdit *)> edit;
    } cases[] = {
        {"heights past the edge",
         [&](TrackEdit *u) { return track_edit_heights(6, 6, 9, 9, h, u); }},
        {"heights before the edge",
         [&](TrackEdit *u) { return track_edit_heights(-1, 0, 2, 3, h, u); }},
        {"an empty rectangle", [&](TrackEdit *u) { return track_edit_heights(3, 3, 2, 3, h, u); }},
        {"a height that is not a number",
         [&](TrackEdit *u) { return track_edit_heights(3, 3, 3, 3, nan, u); }},
        {"too few heights",
         [&](TrackEdit *u) {
             // Builds a heights edit by hand with a 2 x 2 rectangle but only three values. The
             // pointer form of track_edit_heights carries no count and so cannot express this.
             TrackEdit e;
             e.kind = TRACK_EDIT_HEIGHTS;
             e.first_column = e.first_row = 0, e.last_column = e.last_row = 1;
             e.heights = {1, 2, 3};
             return track_edit_apply(e, u);
         }},
        {"a tile type the track lacks",
         [&](TrackEdit *u) { return track_edit_tiles(0, 0, 1, 1, tiles, u); }},
        {"tiles past the map",
         [&](TrackEdit *u) { return track_edit_tiles(3, 3, 4, 4, tiles, u); }},
        {"a particle billboard",
         [&](TrackEdit *u) { return track_edit_remove_object(TRACK_OBJECT_BILLBOARD, 0, u); }},
        {"the starting gate's statue",
         [&](TrackEdit *u) {
             return track_edit_move_object(TRACK_OBJECT_STATUE, 0, {1, 0, 1, 0}, u);
         }},
        {"a statue past the table",
         [&](TrackEdit *u) { return track_edit_remove_object(TRACK_OBJECT_STATUE, 2, u); }},
        {"a decal moved to no number",
         [&](TrackEdit *u) {
             return track_edit_move_object(TRACK_OBJECT_DECAL, 0, {NAN, 0, 1, 0}, u);
         }},
        {"a checkpoint past the table",
         [&](TrackEdit *u) { return track_edit_move_gate(3, gate, u); }},
        // Checkpoint 1 is only timing on the normal lap; without 0 and 2 it has no line.
        {"a lap left without a line",
         [&](TrackEdit *u) {
             // Keeps the checkpoints but leaves the normal lap with only timing-only entries.
             GateLayout g = track_gate_layout();
             g.normal_lap = {100000, 100001};
             TrackEdit e;
             e.kind = TRACK_EDIT_GATES;
             e.gates = g;
             return track_edit_apply(e, u);
         }},
        {"a lap entry naming no checkpoint",
         [&](TrackEdit *u) {
             TrackEdit e;
             e.kind = TRACK_EDIT_GATES;
             e.gates = track_gate_layout();
             // Appends index 3 to an otherwise valid layout, so only that entry is wrong.
             e.gates.first_lap.push_back(3);
             return track_edit_apply(e, u);
         }},
        {"nothing", [&](TrackEdit *u) { return track_edit_apply(TrackEdit{}, u); }},
    };
    TerrainState before = terrain_state();
    GateLayout gates = track_gate_layout();
    size_t billboards = track().billboards.size(), statues = track().statues.size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TrackEdit undo;
        // Starts with a kind other than NOTHING, so the test can see that each failing call resets
        // its undo.
        undo.kind = TRACK_EDIT_TILES;
        EXPECT_FALSE(c.edit(&undo));
        EXPECT_EQ(undo.kind, TRACK_EDIT_NOTHING);
        // A failed edit must notify no listener. The clear keeps one case's stray event from
        // failing the next.
        EXPECT_TRUE(heard.empty());
        heard.clear();
    }
    EXPECT_TRUE(terrain_state() == before);
    EXPECT_EQ(track_gate_layout().first_lap, gates.first_lap);
    EXPECT_EQ(track_gate_layout().normal_lap, gates.normal_lap);
    EXPECT_EQ(track().billboards.size(), billboards);
    EXPECT_EQ(track().statues.size(), statues);

    // A network race's ground is not changed.
    track_terrain()->locked = true;
    EXPECT_FALSE(track_edit_heights(3, 3, 3, 3, h, nullptr));
    track_terrain()->locked = false;
    // Nor is there anything to change without a track.
    free_track();
    EXPECT_FALSE(track_edit_heights(3, 3, 3, 3, h, nullptr));
    TrackObject o{TRACK_OBJECT_BILLBOARD, 1,       0,       1,      0, 1, 1,
                  {255, 255, 255, 255},   nullptr, nullptr, nullptr};
    // Adding returns the new object's index on success and -1 on failure.
    EXPECT_EQ(track_edit_add_object(o, nullptr), -1);
    EXPECT_EQ(track_edit_add_gate(gate, nullptr), -1);
    EXPECT_TRUE(heard.empty());
}

bool same_object(const TrackObject &a, const TrackObject &b)
{
    return a.kind == b.kind && a.x == b.x && a.height == b.height && a.z == b.z &&
           a.angle == b.angle && a.size_a == b.size_a && a.size_b == b.size_b &&
           a.texture == b.texture && a.model == b.model && a.shape == b.shape &&
           (a.kind != TRACK_OBJECT_BILLBOARD || memcmp(a.tint, b.tint, 4) == 0);
}

// Every object of a kind, as records.
std::vector<TrackObject> objects(int kind)
{
    std::vector<TrackObject> out;
    TrackObject o;
    // Reads objects at 0, 1, 2 and onward, stopping at the first index for which track_object_at
    // returns false.
    for (int i = 0; track_object_at(kind, i, &o); i++)
        out.push_back(o);
    return out;
}

void expect_objects(int kind, const std::vector<TrackObject> &want)
{
    std::vector<TrackObject> got = objects(kind);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_TRUE(same_object(got[i], want[i])) << "object " << i;
}

void expect_one_objects_event(int kind)
{
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].what, 'o');
    EXPECT_EQ(heard[0].kind, kind);
    heard.clear();
}

TEST_F(TrackEditTest, ObjectsAddedMovedAndRemovedAndEveryStepUndone)
{
    // Cases share the fixture, so each one must undo every step before the next case starts.
    struct Case {
        const char *what;
        int kind;
        // Billboards and statues begin their file objects at an offset the track reports. Decals
        // start at 0.
        int first; // the file's object
        TrackObject added;
    } cases[] = {
        {"billboard",
         TRACK_OBJECT_BILLBOARD,
         track().billboard_file_first,
         {TRACK_OBJECT_BILLBOARD,
          50,
          1.5f,
          12,
          0,
          2,
          0.5f,
          {255, 128, 0, 255},
          intern_string("@bush.png"),
          nullptr,
          nullptr}},
        {"statue",
         TRACK_OBJECT_STATUE,
         track().statue_file_first,
         {TRACK_OBJECT_STATUE,
          12,
          0.5f,
          50,
          1,
          0,
          0,
          {},
          intern_string("@post.ppm"),
          intern_string("@post.vm"),
          intern_string("@ball.shp")}},
        {"decal",
         TRACK_OBJECT_DECAL,
         0,
         {TRACK_OBJECT_DECAL,
          44,
          0,
          20,
          0.75f,
          6,
          2,
          {},
          intern_string("@tyre.png"),
          nullptr,
          nullptr}},
    };
    const Terrain *t = track_terrain();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TrackObject> start = objects(c.kind);
        ASSERT_GT((int)start.size(), c.first);

        TrackEdit undo_add, undo_move, undo_remove;
        int added = track_edit_add_object(c.added, &undo_add);
        // A new object is appended, so its index equals the table's size before the add.
        ASSERT_EQ(added, (int)start.size());
        expect_one_objects_event(c.kind);
        TrackObject got;
        ASSERT_TRUE(track_object_at(c.kind, added, &got));
        EXPECT_TRUE(same_object(got, c.added));

        // Moving the file's object: on the ground at its new place.
        const TrackPlacement to = {33, 2, 27, -0.5f};
        ASSERT_TRUE(track_edit_move_object(c.kind, c.first, to, &undo_move));
        expect_one_objects_event(c.kind);
        ASSERT_TRUE(track_object_at(c.kind, c.first, &got));
        EXPECT_EQ(got.x, 33);
        EXPECT_EQ(got.z, 27);
        // Standing on the ground at the new place; a decal turned.
        float ground = terrain_height(t, 33, 27) + 2;
        if (c.kind == TRACK_OBJECT_BILLBOARD) {
            EXPECT_FLOAT_EQ(track().billboards[c.first].y, ground);
        } else if (c.kind == TRACK_OBJECT_STATUE) {
            EXPECT_FLOAT_EQ(track().statues[c.first].y, ground);
        } else {
            // Decals store the sine of their angle, so the check compares against sinf of -0.5.
            EXPECT_FLOAT_EQ(t->decals[c.first].sine, sinf(-0.5f));
        }
        const std::vector<TrackObject> moved = objects(c.kind);

        // Removing the file's object: the added one moves down one place.
        ASSERT_TRUE(track_edit_remove_object(c.kind, c.first, &undo_remove));
        expect_one_objects_event(c.kind);
        ASSERT_TRUE(track_object_at(c.kind, c.first, &got));
        EXPECT_TRUE(same_object(got, c.added));

        // Undone in turn, each step gives back the table as it was before it.
        TrackEdit redo;
        ASSERT_TRUE(track_edit_apply(undo_remove, &redo));
        expect_one_objects_event(c.kind);
        expect_objects(c.kind, moved);
        // Undoing in reverse order matters, because each undo records indices that are valid only
        // in the table as it was when its step ran.
        ASSERT_TRUE(track_edit_apply(undo_move, nullptr));
        expect_one_objects_event(c.kind);
        ASSERT_TRUE(track_edit_apply(undo_add, nullptr));
        expect_one_objects_event(c.kind);
        expect_objects(c.kind, start);
        // And the removal can be made again.
        ASSERT_TRUE(track_edit_apply(redo, nullptr));
        EXPECT_EQ((int)objects(c.kind).size(), (int)start.size() - 1);
        heard.clear();
    }
}

TEST_F(TrackEditTest, TheCollisionGridFollowsAStatueThatMoves)
{
    int rock = track().statue_file_first;
    std::vector<int> near;
    // The near list is refilled on each call, not appended to, as the empty check after the
    // removal shows.
    track_statues_near(20, 20, &near);
    EXPECT_NE(std::find(near.begin(), near.end(), rock), near.end());

    TrackEdit undo;
    // A 9-sample field with 8-foot cells spans 0 to 64, so 58,58 is inside the field and far from
    // 20,20.
    ASSERT_TRUE(track_edit_move_object(TRACK_OBJECT_STATUE, rock, {58, 0, 58, 0}, &undo));
    track_statues_near(20, 20, &near);
    EXPECT_EQ(std::find(near.begin(), near.end(), rock), near.end());
    track_statues_near(58, 58, &near);
    EXPECT_NE(std::find(near.begin(), near.end(), rock), near.end());

    // Removed, its shape is given back and the grid forgets it; the undo loads it again.
    int shapes = shape_cache_count();
    ASSERT_TRUE(track_edit_remove_object(TRACK_OBJECT_STATUE, rock, &undo));
    // Removing the statue releases its one shape. Undoing the removal loads that shape back.
    EXPECT_EQ(shape_cache_count(), shapes - 1);
    track_statues_near(58, 58, &near);
    EXPECT_TRUE(near.empty());
    ASSERT_TRUE(track_edit_apply(undo, nullptr));
    EXPECT_EQ(shape_cache_count(), shapes);
    track_statues_near(58, 58, &near);
    EXPECT_NE(std::find(near.begin(), near.end(), rock), near.end());
}

TEST_F(TrackEditTest, GatesAddedMovedAndRemovedAndUndone)
{
    int hooked = 0;
    // Static so the captureless hook lambda can reach the local counter.
    static int *count;
    count = &hooked;
    GateHooks h = {};
    h.timing_loaded = [](int, int) { (*count)++; };
    gates_set_hooks(&h);
    const GateLayout start = track_gate_layout();
    // Checkpoints are compared byte for byte, so every field of every gate must survive the round
    // trip.
    auto same = [](const GateLayout &a, const GateLayout &b) {
        if (a.checkpoints.size() != b.checkpoints.size() || a.first_lap != b.first_lap ||
            a.normal_lap != b.normal_lap)
            return false;
        for (size_t i = 0; i < a.checkpoints.size(); i++)
            if (memcmp(&a.checkpoints[i], &b.checkpoints[i], sizeof(TimingGate)) != 0)
                return false;
        return true;
    };
    auto one_gates_event = []() {
        // EXPECT is used rather than ASSERT, so the next line guards against an empty heard before
        // reading heard[0].
        EXPECT_EQ(heard.size(), 1u);
        EXPECT_TRUE(!heard.empty() && heard[0].what == 'g');
        heard.clear();
    };

    TimingGate gate = checkpoint(25, 25, 6);
    TrackEdit undo_add, undo_move, undo_remove;
    // Checkpoints 0 to 2 already exist, so the new gate takes index 3.
    EXPECT_EQ(track_edit_add_gate(gate, &undo_add), 3);
    one_gates_event();
    EXPECT_EQ(timing_tables().checkpoint_count, 4);
    EXPECT_EQ(track_gate_layout().first_lap, start.first_lap); // in no lap yet

    gate.radius = 9;
    // Moving replaces checkpoint 0's whole record, so its radius changes to 9 as well.
    ASSERT_TRUE(track_edit_move_gate(0, gate, &undo_move));
    one_gates_event();
    EXPECT_EQ(timing_tables().checkpoints[0].radius, 9);

    // Checkpoint 1 goes; entries after it move down and keep their timing flag.
    ASSERT_TRUE(track_edit_remove_gate(1, &undo_remove));
    one_gates_event();
    // For example, first lap 0 1 2 loses the entry for 1, and 2 moves down to become 1. Normal lap
    // 0 100001 2 likewise becomes 0 1.
    EXPECT_EQ(track_gate_layout().first_lap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(track_gate_layout().normal_lap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(timing_tables().first_lap_lines, 2);
    EXPECT_EQ(race_gate_checkpoint(1), 1);
    EXPECT_EQ(lap_end_gate(2), 3);

    ASSERT_TRUE(track_edit_apply(undo_remove, nullptr));
    ASSERT_TRUE(track_edit_apply(undo_move, nullptr));
    ASSERT_TRUE(track_edit_apply(undo_add, nullptr));
    // Each undo notifies the gates listener once, so three applications give three events.
    EXPECT_EQ(heard.size(), 3u);
    heard.clear();
    EXPECT_TRUE(same(track_gate_layout(), start));
    EXPECT_EQ(timing_tables().normal_lap_lines, 2);
    EXPECT_TRUE(race_gate_timing_only(4)); // the second lap's 100001
    // The learned lines' hook is for a loaded track; an edit tells its listeners.
    EXPECT_EQ(hooked, 0);
    gates_set_hooks(nullptr);
}

TEST(TrackEditListeners, AFullTableIsAnErrorNamingTheConsumer)
{
    // One more table than there are slots, so registration must fail before the loop ends.
    std::vector<TrackEditListener> tables(TRACK_EDIT_LISTENERS + 1);
    std::vector<std::string> names(tables.size());
    int added = 0;
    LogCapture log;
    for (size_t i = 0; i < tables.size(); i++) {
        names[i] = "consumer " + std::to_string(i);
        tables[i] = {.name = names[i].c_str(),
                     .terrain_changed = nullptr,
                     .objects_changed = nullptr,
                     .gates_changed = nullptr};
        if (!track_edit_listen(&tables[i])) {
            // The log must name the rejected consumer, quoted.
            EXPECT_TRUE(log.contains("'" + names[i] + "'")) << log.text();
            break;
        }
        added++;
    }
    EXPECT_LE(added, (int)TRACK_EDIT_LISTENERS);
    EXPECT_LT(added, (int)tables.size()) << "the table never filled";
    // A table already listening is kept once, even when the rest are taken.
    EXPECT_TRUE(track_edit_listen(&tables[0]));
    // Also unsubscribes the tables that were never registered.
    for (TrackEditListener &l : tables)
        track_edit_unlisten(&l);
    // With every slot freed, the table that was refused before can now subscribe.
    EXPECT_TRUE(track_edit_listen(&tables.back()));
    track_edit_unlisten(&tables.back());
}

} // namespace
