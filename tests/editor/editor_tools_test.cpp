// The editor's tools on a small track kept in the home folder: undoing any tool
// gives back the saved track files byte for byte (and redoing it the edited ones),
// brushes at the field's edges name only samples that exist and keep heights within
// the saved field's range, "edinfo" comes back as it was written and its damaged
// lines are passed over with a log line, a shipped track is saved as a copy of its
// own, and a save that cannot be made says so and leaves the old files whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/discovery.h"
#include "core/messages.h"
#include "editor/editor_local.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"
#include "track/gates.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace
{

bool message_seen(const std::string &text)
{
    const MessageLog &log = message_log();
    for (const auto &line : log.lines)
        if (strstr(line, text.c_str()))
            return true;
    return false;
}

// A 17 x 17 field (k = 3, 4 ft cells, 64 ft across) with two tile types, a starting
// gate, a billboard, a statue, a decal and three checkpoints.
class EditorTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        message_log_clear();
        editor_state() = EditorState{};
        editor_clear_history();
    }
    void TearDown() override
    {
        editor_clear_history();
        free_track();
        EXPECT_EQ(shape_cache_count(), 0);
        TempHomeTest::TearDown();
    }
    // The track's files into a folder ending in "/" (the home's or the game data's).
    void write_track(const std::string &folder)
    {
        std::string hf = "3 4.0 0.0 8.0\n:";
        for (int j = 0; j < 17; j++)
            for (int i = 0; i < 17; i++) {
                int v = ((i * 7 + j * 3) % 40) * 1500;
                hf += (char)(v & 255);
                hf += (char)(v >> 8);
            }
        put(folder, "terrain.hf", hf);
        put(folder, "desc", "Little Track\nA test track\n");
        put(folder, "shadingx2.ppm", "P6\n17 17\n255\n" + std::string(17 * 17 * 3, '\100'));
        put(folder, "tileinfo", "addtile\naddtile\n");
        put(folder, "tilemap", std::string(64, '\0'));
        put(folder, "billboards", "[ 10 0 10 ] 3 1 @tree.png\n");
        put(folder, "statues", "[ 20 0 20 ] 0.5 @rock.vm @rock.ppm null\n");
        put(folder, "decals", "[ 30 30 ] 0 4 1 @mud.png\n");
        put(folder, "timing_gates",
            "startinggate:\n[5 0 5] 0 null null null\n"
            "checkpoints:\n10 [10 0 40] [0 0 1]\n10 [40 0 40] [1 0 0]\n"
            "10 [40 0 10] [0 0 -1]\nfirstlap:\n0 1 2\nnormallap:\n0 1 2\n");
    }
    void put(const std::string &folder, const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(write_bytes(folder + "t/" + name, bytes));
    }
    void load_home_track()
    {
        write_track(home);
        ASSERT_EQ(load_track("t"), 1);
        // The file's shading is not what the heights give, and an edit's undo puts
        // back heights, from which the shading is made again: make it so from the
        // start, as a saved track has it.
        Terrain *t = track_terrain();
        refresh_terrain_rect(t, 0, 0, t->grid_size - 1, t->grid_size - 1);
    }
    // Every file of a track folder but the editor's own state, by name.
    static std::map<std::string, std::string> files(const std::string &dir)
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name != "edinfo")
                out[name] = read_file(e.path().string());
        }
        return out;
    }
};

// The names of the files that differ between two sets, or "" when none do.
std::string differing(const std::map<std::string, std::string> &a,
                      const std::map<std::string, std::string> &b)
{
    std::string names;
    for (const auto &f : a) {
        auto other = b.find(f.first);
        if (other == b.end() || other->second != f.second)
            names += f.first + " ";
    }
    for (const auto &f : b)
        if (!a.count(f.first))
            names += f.first + " ";
    return names;
}

// A stroke of the tool at a point, as a press, ticks and a release make one.
TrackEdit stroke(float x, float z, int ticks = 20)
{
    editor_stroke_begin();
    for (int i = 0; i < ticks; i++)
        editor_stroke_step(editor_state(), x, z, 0.5f);
    return editor_stroke_end();
}

TEST_F(EditorTest, UndoOfEveryToolGivesBackTheSavedFilesByteForByteAndRedoTheEdit)
{
    load_home_track();
    struct Case {
        const char *name;
        std::function<bool(TrackEdit *)> edit;
    };
    auto select = [](int kind, int index) {
        editor_state().selection_kind = kind, editor_state().selection_index = index;
    };
    auto brush = [](int tool) {
        return [tool](TrackEdit *undo) {
            editor_state().tool = tool;
            editor_state().radius = 10;
            *undo = stroke(30, 30);
            return undo->kind != TRACK_EDIT_NOTHING;
        };
    };
    const int statue = track().statue_file_first;
    const Case cases[] = {
        {"raise", brush(TOOL_RAISE)},
        {"lower", brush(TOOL_LOWER)},
        {"smooth", brush(TOOL_SMOOTH)},
        {"flatten",
         [&](TrackEdit *undo) {
             editor_state().flatten_height = 1.5f;
             return brush(TOOL_FLATTEN)(undo);
         }},
        {"gradient",
         [&](TrackEdit *undo) {
             EditorState &s = editor_state();
             s.gradient_points = 2;
             float a[3] = {10, 0, 10}, b[3] = {50, 12, 50};
             memcpy(s.gradient[0], a, sizeof a);
             memcpy(s.gradient[1], b, sizeof b);
             return brush(TOOL_GRADIENT)(undo);
         }},
        {"paint",
         [&](TrackEdit *undo) {
             editor_state().tile = 1;
             return brush(TOOL_PAINT)(undo);
         }},
        {"add statue",
         [&](TrackEdit *undo) {
             editor_state().item[TRACK_OBJECT_STATUE] = "@rock.vm";
             return editor_place_object(TRACK_OBJECT_STATUE, editor_state(), 44, 12, undo, nullptr);
         }},
        {"add billboard",
         [&](TrackEdit *undo) {
             editor_state().item[TRACK_OBJECT_BILLBOARD] = "@tree.png";
             return editor_place_object(TRACK_OBJECT_BILLBOARD, editor_state(), 4, 50, undo,
                                        nullptr);
         }},
        {"add decal",
         [&](TrackEdit *undo) {
             editor_state().item[TRACK_OBJECT_DECAL] = "@mud.png";
             return editor_place_object(TRACK_OBJECT_DECAL, editor_state(), 50, 4, undo, nullptr);
         }},
        {"move statue",
         [&](TrackEdit *undo) {
             select(TRACK_OBJECT_STATUE, statue);
             return editor_move_selected(editor_state(), 25, 35, undo);
         }},
        {"move billboard",
         [&](TrackEdit *undo) {
             select(TRACK_OBJECT_BILLBOARD, track().billboard_file_first);
             return editor_move_selected(editor_state(), 12, 30, undo);
         }},
        {"turn decal",
         [&](TrackEdit *undo) {
             select(TRACK_OBJECT_DECAL, 0);
             return editor_turn_selected(editor_state(), -0.5f, undo);
         }},
        {"delete statue",
         [&](TrackEdit *undo) {
             select(TRACK_OBJECT_STATUE, statue);
             return editor_delete_selected(editor_state(), undo);
         }},
        {"add gate", [&](TrackEdit *undo) { return editor_add_gate(20, 56, 0.3f, undo, nullptr); }},
        {"move gate",
         [&](TrackEdit *undo) {
             select(EDITOR_GATE, 1);
             return editor_move_selected(editor_state(), 44, 44, undo);
         }},
        {"turn gate",
         [&](TrackEdit *undo) {
             select(EDITOR_GATE, 2);
             return editor_turn_selected(editor_state(), 0.7f, undo);
         }},
        {"widen gate", [&](TrackEdit *undo) { return editor_widen_gate(0, 4, undo); }},
        {"reorder gates", [&](TrackEdit *undo) { return editor_reorder_gate(0, 1, undo); }},
        {"delete gate",
         [&](TrackEdit *undo) {
             select(EDITOR_GATE, 1);
             return editor_delete_selected(editor_state(), undo);
         }},
    };
    ASSERT_TRUE(editor_save());
    const std::string dir = home + "t";
    const auto before = files(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackEdit undo;
        ASSERT_TRUE(c.edit(&undo));
        editor_push_undo(undo);
        ASSERT_TRUE(editor_save());
        const auto edited = files(dir);
        EXPECT_NE(differing(edited, before), "");
        ASSERT_TRUE(editor_undo());
        ASSERT_TRUE(editor_save());
        EXPECT_EQ(differing(files(dir), before), "");
        ASSERT_TRUE(editor_redo());
        ASSERT_TRUE(editor_save());
        EXPECT_EQ(differing(files(dir), edited), "");
        ASSERT_TRUE(editor_undo());
        editor_state().selection_kind = EDITOR_NONE;
    }
    // Many steps deep: every change made again, then all undone at once.
    for (const Case &c : cases) {
        TrackEdit undo;
        if (c.edit(&undo))
            editor_push_undo(undo);
        editor_state().selection_kind = EDITOR_NONE;
    }
    while (editor_undo()) {
    }
    ASSERT_TRUE(editor_save());
    EXPECT_EQ(differing(files(dir), before), "");
    // Billboards always face the viewer: there is nothing to turn.
    editor_state().selection_kind = TRACK_OBJECT_BILLBOARD;
    editor_state().selection_index = track().billboard_file_first;
    TrackEdit undo;
    EXPECT_FALSE(editor_turn_selected(editor_state(), 0.5f, &undo));
}

TEST_F(EditorTest, BrushesAtTheEdgesNameOnlySamplesOfTheFieldAndKeepHeightsInRange)
{
    load_home_track();
    const Terrain &t = *track_terrain();
    const float e = t.extent;
    struct Case {
        float x, z;
        bool touches;
    };
    const Case cases[] = {
        {0, 0, true},      {e, e, true},        {0, e, true},     {e, 0, true},
        {-8, 30, true},    {e + 8, 30, true},   {30, -8, true},   {30, e + 8, true},
        {-30, -30, false}, {e + 30, 30, false}, {NAN, 30, false},
    };
    for (int tool : {TOOL_RAISE, TOOL_LOWER, TOOL_SMOOTH, TOOL_FLATTEN}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "tool " << tool << " at " << c.x << ", " << c.z);
            EditorState s;
            s.tool = tool;
            s.radius = 12;
            s.flatten_height = 3;
            HeightPatch p;
            bool touched = editor_brush_patch(t, s, c.x, c.z, 1e7f, &p);
            ASSERT_EQ(touched, c.touches);
            if (!touched)
                continue;
            EXPECT_GE(p.c0, 0);
            EXPECT_GE(p.r0, 0);
            EXPECT_LE(p.c1, t.grid_size - 1);
            EXPECT_LE(p.r1, t.grid_size - 1);
            EXPECT_EQ(p.heights.size(), (size_t)(p.c1 - p.c0 + 1) * (p.r1 - p.r0 + 1));
            for (float h : p.heights) {
                EXPECT_LE(std::fabs(h), EDITOR_HEIGHT_LIMIT);
            }
        }
    }
    // Pushed past the range from inside, through the track: clamped, and saved.
    EditorState &s = editor_state();
    s.tool = TOOL_RAISE;
    s.radius = 30;
    editor_stroke_begin();
    for (int i = 0; i < 5; i++)
        editor_stroke_step(s, 32, 32, 1e6f);
    editor_push_undo(editor_stroke_end());
    EXPECT_EQ(t.max_height, EDITOR_HEIGHT_LIMIT);
    ASSERT_TRUE(editor_save());
    // Paint at a corner and off the field.
    s.tool = TOOL_PAINT;
    s.tile = 1;
    TrackEdit undo;
    EXPECT_TRUE(editor_paint(s, e, e, &undo));
    EXPECT_EQ(t.tile_map.back(), 1);
    EXPECT_FALSE(editor_paint(s, -100, -100, &undo));
    s.tile = 7; // no such tile type
    EXPECT_FALSE(editor_paint(s, 30, 30, &undo));
}

TEST_F(EditorTest, EdinfoComesBackAsWrittenAndDamagedLinesArePassedOverWithALogLine)
{
    load_home_track();
    EditorState written;
    written.camera = {12.5f, 40, 33.25f, 0.75f, -0.5f};
    written.tool = TOOL_GATE;
    written.radius = 20;
    written.strength = 9;
    written.tile = 1;
    written.item[TRACK_OBJECT_STATUE] = "@rock.vm";
    written.item[TRACK_OBJECT_DECAL] = "@mud.png";
    written.flatten_height = -2.5f;
    written.gradient_points = 2;
    written.gradient[1][1] = 7;
    written.selection_kind = EDITOR_GATE;
    written.selection_index = 2;
    std::string text = editor_format_edinfo(written);
    EditorState read;
    editor_parse_edinfo(text.data(), text.size(), &read);
    EXPECT_EQ(editor_format_edinfo(read), text);

    // Each damage spoils its own line only.
    struct Case {
        const char *name;
        std::string text;
        std::function<void(const EditorState &)> check;
    };
    const Case cases[] = {
        {"truncated", text.substr(0, text.find("brush") + 9),
         [](const EditorState &s) {
             EXPECT_EQ(s.tool, TOOL_GATE);
             EXPECT_EQ(s.radius, EditorState{}.radius);
         }},
        {"camera far outside", "camera 1e30 5 5 0 0\ntool 2\n",
         [](const EditorState &s) {
             EXPECT_EQ(s.camera.x, 0);
             EXPECT_EQ(s.tool, 2);
         }},
        {"not a number", "camera nan 5 5 0 0\nbrush inf 3\nflatten 1e9\n",
         [](const EditorState &s) {
             EXPECT_EQ(s.camera.x, 0);
             EXPECT_EQ(s.radius, EditorState{}.radius);
             EXPECT_EQ(s.flatten_height, 0);
         }},
        {"absurd numbers", "tool 99\ntile 300\nbrush 0 5\ngradient 7 0 0 0 0 0 0\n",
         [](const EditorState &s) {
             EXPECT_EQ(s.tool, TOOL_RAISE);
             EXPECT_EQ(s.tile, 0);
             EXPECT_EQ(s.gradient_points, 0);
         }},
        {"missing selection", "selection 1 999\nselection 3 7\nselection 9 0\n",
         [](const EditorState &s) { EXPECT_EQ(s.selection_kind, EDITOR_NONE); }},
        {"names outside the data", "statue @../../etc/passwd\ndecal /abs.png\n",
         [](const EditorState &s) {
             EXPECT_EQ(s.item[TRACK_OBJECT_STATUE], "");
             EXPECT_EQ(s.item[TRACK_OBJECT_DECAL], "");
         }},
        {"binary", std::string("tool 3\n\xff\x00\x01 junk\n", 15) + std::string(5000, 'x'),
         [](const EditorState &s) { EXPECT_EQ(s.tool, 3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EditorState s;
        editor_parse_edinfo(c.text.data(), c.text.size(), &s);
        c.check(s);
        EXPECT_TRUE(log.contains("edinfo line")) << log.text();
    }

    // Saved with the track and read back when it is loaded again.
    editor_state() = written;
    ASSERT_TRUE(editor_save());
    EditorState loaded;
    editor_load_edinfo(&loaded);
    EXPECT_EQ(editor_format_edinfo(loaded), text);
}

TEST_F(EditorTest, AShippedTrackIsSavedAsATrackOfItsOwnInTheHome)
{
    write_track(data);
    discover_tracks_and_demos();
    ASSERT_EQ(load_track("t"), 1);
    const auto shipped = files(data + "t");
    EditorState &s = editor_state();
    s.tool = TOOL_RAISE;
    s.radius = 10;
    editor_push_undo(stroke(30, 30));
    const std::vector<float> heights = track_terrain()->heights;

    ASSERT_TRUE(editor_save());
    EXPECT_EQ(differing(files(data + "t"), shipped), "");
    EXPECT_STREQ(track_directory(), "t-edit");
    EXPECT_EQ(std::string(track_long_name()), "Little Track (edited)");
    EXPECT_EQ(read_file(home + "t-edit/desc"), "Little Track (edited)\nA test track\n");
    bool listed = false;
    for (const TrackEntry &e : track_list())
        listed = listed || (e.directory == "t-edit" && e.display_name == "Little Track (edited)");
    EXPECT_TRUE(listed);
    // Saved again, it stays where it is; a second copy of the shipped one goes beside.
    ASSERT_TRUE(editor_save());
    EXPECT_FALSE(fs::exists(home + "t-edit-edit"));
    EXPECT_EQ(editor_copy_name("t"), "t-edit2");

    free_track();
    ASSERT_EQ(load_track("t-edit"), 1);
    const std::vector<float> &reloaded = track_terrain()->heights;
    ASSERT_EQ(reloaded.size(), heights.size());
    for (size_t i = 0; i < heights.size(); i++)
        ASSERT_NEAR(reloaded[i], heights[i], 1e-3) << i;
    EXPECT_EQ(timing_tables().checkpoint_count, 3);
    EXPECT_EQ(track().statues.size() - track().statue_file_first, 1u);
}

TEST_F(EditorTest, ASaveThatFailsSaysSoAndLeavesTheOldFilesWhole)
{
    load_home_track();
    ASSERT_TRUE(editor_save());
    const auto saved = files(home + "t");
    EditorState &s = editor_state();
    s.tool = TOOL_RAISE;
    s.radius = 10;
    editor_push_undo(stroke(30, 30));
    editor_state().item[TRACK_OBJECT_STATUE] = "@rock.vm";
    TrackEdit undo;
    ASSERT_TRUE(editor_place_object(TRACK_OBJECT_STATUE, s, 40, 12, &undo, nullptr));
    // A folder where a new file would be written blocks it, as a full disk or a
    // read-only folder would. The terrain's files go together: none changed.
    fs::create_directories(home + "t/terrain.png.part/x");
    EXPECT_FALSE(editor_save());
    EXPECT_TRUE(message_seen("NOT saved"));
    fs::remove_all(home + "t/terrain.png.part");
    EXPECT_EQ(differing(files(home + "t"), saved), "");
    // A later file that fails leaves its old version whole, no part file about.
    fs::create_directories(home + "t/statues.part/x");
    message_log_clear();
    EXPECT_FALSE(editor_save());
    EXPECT_TRUE(message_seen("NOT saved"));
    fs::remove_all(home + "t/statues.part");
    auto now = files(home + "t");
    EXPECT_EQ(now["statues"], saved.at("statues"));
    EXPECT_NE(now["terrain.png"], saved.at("terrain.png"));
    for (const auto &f : now)
        EXPECT_EQ(f.first.find(".part"), std::string::npos) << f.first;
    // Once the way is clear the whole track saves.
    EXPECT_TRUE(editor_save());
    EXPECT_NE(files(home + "t")["statues"], saved.at("statues"));
}

} // namespace
