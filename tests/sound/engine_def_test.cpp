// Engine sound definitions: the pipe taps, finding a racer's ".braap" file, reading
// it, and the sound tables and samples it names, good and damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/datafile.h"
#include "sound/engine_def.h"
#include "sound/engine_sound.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

namespace
{

// Fixture on a temporary home whose game-data folder the tests fill with put. The sound-table
// cache is emptied on both sides of each test. TearDown frees the engine sounds before emptying
// the cache, because a sound's params.table and players point into a cached table.
class EngineDef : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Without this, a table cached by an earlier test would be returned by name, as
        // load_sound_table does at the end of ReadsASoundTable.
        sound_tables_reset();
    }
    void TearDown() override
    {
        free_all_engine_sounds();
        sound_tables_reset();
        TempHomeTest::TearDown();
    }
    // A file in the game-data folder; the index is built again on next use.
    void put(const std::string &name, const std::string &bytes)
    {
        // An ASSERT inside a void helper returns only from put, so a failed write does not by
        // itself stop the calling test.
        ASSERT_TRUE(write_bytes(data + name, bytes));
        data_reset();
    }
    // Raw 16-bit little-endian samples.
    static std::string pcm(std::initializer_list<int> values)
    {
        std::string out;
        for (int v : values) {
            // Low byte first; the masks give two's complement bytes for negatives, so -32768 is
            // written as 0x00, 0x80 and 32767 as 0xff, 0x7f.
            out += (char)(v & 0xff);
            out += (char)((v >> 8) & 0xff);
        }
        return out;
    }
    EngineSound *create(const char *engine_class, const char *texture, const char *definition)
    {
        return create_engine_sound_for(0, engine_class, texture, definition);
    }
};

// Gives the delay of a pipe tap in samples at 44100 per second for a length, truncated toward
// zero. Length 5 gives 10 / 1140.63 * 44100 = 386.6, so 386, the value PipeTaps expects; 3 gives
// 231 and 1.75 gives 135.
int round_trip_samples(double length)
{
    return (int)(2 * length / 1140.63 * 44100);
}

TEST_F(EngineDef, PipeTaps)
{
    EngineSoundParams p = engine_params_for_class("450f");
    // One tap gets the whole gain on the round trip of the whole length.
    set_pipe(&p, 5.0, 0.9182071685791016, -0.85, 3, 3);
    // Tap 3 alone holds the full length, so its delay is round_trip_samples(5.0).
    EXPECT_EQ(p.pipe_delay[3], 386);
    EXPECT_FLOAT_EQ(p.pipe_gain[3], -0.85f);

    // Sixteen taps from the full length down by the taper, each a sixteenth.
    set_pipe(&p, 3, 0.9182071685791016, -0.85, 0, 15);
    // The first tap keeps the full length and the last is shortened by the whole taper, to about
    // 2.08 here; the loop checks that every step in between shortens the delay.
    EXPECT_EQ(p.pipe_delay[0], round_trip_samples(3));
    EXPECT_EQ(p.pipe_delay[15], round_trip_samples(3 - 0.9182071685791016 * 16 / 16.0));
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(p.pipe_gain[i], -0.85f / 16);
        if (i > 0) {
            EXPECT_LT(p.pipe_delay[i], p.pipe_delay[i - 1]);
        }
    }

    // A range leaves the taps outside it; out-of-range taps are clamped.
    EngineSoundParams q = p;
    // The range 12..40 is cut to 12..15, which is four taps, so the gain 0.4 is split into 0.1
    // each while taps 0..11 keep p's delays.
    set_pipe(&q, 2, 0.5, 0.4, 12, 40);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(q.pipe_delay[i], p.pipe_delay[i]);
    EXPECT_FLOAT_EQ(q.pipe_gain[15], 0.1f);
    // The taper never takes more than the length; nothing non-finite is taken.
    set_pipe(&q, 1, 5, 1, 0, 1);
    // Taper 5 on length 1 would leave tap 1 at a negative length; it is held at zero delay
    // instead.
    EXPECT_EQ(q.pipe_delay[1], 0);
    // The NaN call must leave the taps usable, and an overlarge length then saturates the delay at
    // 32767.
    set_pipe(&q, NAN, 1, 1, 0, 15);
    set_pipe(&q, 1e30, 1, 1, 0, 0);
    EXPECT_EQ(q.pipe_delay[0], 32767);
}

TEST_F(EngineDef, BuiltInSets)
{
    struct Case {
        const char *engine_class;
        const char *table;
        float cycles_per_rev, low, high;
        int first_delay;
    } cases[] = {
        {"450f", "default_four_stroke", 0.5f, -2.5f, 2.5f, round_trip_samples(5.0)},
        {nullptr, "default_four_stroke", 0.5f, -2.5f, 2.5f, round_trip_samples(5.0)},
        {"250", "default_two_stroke", 1, -3.5f, 3.5f, round_trip_samples(1.75)},
        {"125", "default_two_stroke", 1, -3.5f, 3.5f, round_trip_samples(1.75)},
        {"50", "default_two_stroke", 1, -3.5f, 1.5f, round_trip_samples(1.75)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engine_class ? c.engine_class : "no racer");
        // A null class gets the four-stroke set, and "50" differs from the other two-strokes only
        // in its high torque of 1.5.
        EngineSoundParams p = engine_params_for_class(c.engine_class);
        EXPECT_EQ(p.table->name, c.table);
        EXPECT_EQ(p.table->rows, 1);
        EXPECT_EQ(p.table->columns, 2);
        EXPECT_EQ(p.cycles_per_rev, c.cycles_per_rev);
        EXPECT_EQ(p.low_torque, c.low);
        EXPECT_EQ(p.high_torque, c.high);
        EXPECT_EQ(p.min_rpm, 1000);
        // The built-in pipe's first tap sits at the full default length: 5 for four-strokes (386
        // samples) and 1.75 for two-strokes (135).
        EXPECT_EQ(p.pipe_delay[0], c.first_delay);
        EXPECT_EQ(p.bias_count, 1);
        EXPECT_EQ(p.scale_count, 1);
    }
    // The quiet column is the loud one at a quarter.
    const SoundTable *t = builtin_sound_table(true);
    // Spot-checks every hundredth of the first 1024 samples; cell(0, 0) is the quiet column and
    // cell(0, 1) the loud one.
    for (int i = 0; i < 1024; i += 100)
        EXPECT_FLOAT_EQ(t->cell(0, 0).sample[i], t->cell(0, 1).sample[i] * 0.25f);
}

TEST_F(EngineDef, FindsTheDefinition)
{
    // Each definition has its own minimum rpm, so each case shows which file was read; 1000 is the
    // built-in value when none is found.
    put("bike.braap", "minrpm 1100\n");
    put("default125.braap", "minrpm 1200\n");
    put("special.braap", "minrpm 1300\n");
    struct Case {
        const char *engine_class, *texture, *definition;
        const char *found;
        float min_rpm;
    } cases[] = {
        // Cut back at each "-" until a name exists.
        {"450f", "@bike-red-alt1.png", nullptr, "@bike.braap", 1100},
        {"450f", "@bike.png", nullptr, "@bike.braap", 1100},
        // The class's own file when no cut exists; none for a class without one.
        {"125", "@other-red.png", nullptr, "@default125.braap", 1200},
        {"125", "", nullptr, "@default125.braap", 1200},
        {"450f", "@other-red.png", nullptr, "", 1000},
        {"125f", nullptr, nullptr, "", 1000},
        // A given name comes before the texture.
        {"125", "@bike.png", "@special.braap", "@special.braap", 1300},
        // A dash in a folder name is not cut.
        {"450f", "@dir-x/bike.png", nullptr, "", 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.texture ? c.texture : "(none)") + " " +
                     (c.definition ? c.definition : ""));
        // For "@bike-red-alt1.png" the name is cut to "@bike-red" and then to "@bike", where
        // "@bike.braap" exists.
        EngineSound *s = create(c.engine_class, c.texture, c.definition);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->definition, c.found);
        EXPECT_EQ(s->params.min_rpm, c.min_rpm);
        // A definition's pipe starts silent; the built-in one sounds.
        EXPECT_EQ(s->params.pipe_gain[0] == 0, c.found[0] != '\0');
    }
}

TEST_F(EngineDef, ReadsEveryStatement)
{
    // Traced: "pipe 3" sets all sixteen taps at length 3 with the default taper and gain. The
    // second pipe line then sets taps 12 and 13 to length 2 and 0.2 each, leaving tap 14 at
    // -0.85/16. The second scale line replaces the first, giving three scales that start at 1.02.
    put("e.braap", "# a comment line\n"
                   "pipe 3            # one number: the rest default\n"
                   "pipe 2 0.5 0.4 12 13\n"
                   "minrpm 1500\n"
                   "lowtorque -3\n"
                   "hightorque 20\n"
                   "  bias 10 -20 30\n"
                   "\tscale 1.01 0.99\n"
                   "scale 1.02 0.98 1.0\n");
    LogCapture log;
    EngineSound *s = create(nullptr, nullptr, "@e.braap");
    // An empty capture means no statement, trailing comment, leading space or tab drew a warning.
    EXPECT_EQ(log.text(), "");
    const EngineSoundParams &p = s->params;
    EXPECT_EQ(p.pipe_delay[0], round_trip_samples(3));
    EXPECT_FLOAT_EQ(p.pipe_gain[0], -0.85f / 16);
    EXPECT_FLOAT_EQ(p.pipe_gain[12], 0.2f);
    EXPECT_EQ(p.pipe_delay[12], round_trip_samples(2));
    EXPECT_FLOAT_EQ(p.pipe_gain[14], -0.85f / 16);
    EXPECT_EQ(p.min_rpm, 1500);
    EXPECT_EQ(p.low_torque, -3);
    EXPECT_EQ(p.high_torque, 20);
    ASSERT_EQ(p.bias_count, 3);
    EXPECT_EQ(p.bias[1], -20);
    ASSERT_EQ(p.scale_count, 3);
    EXPECT_FLOAT_EQ(p.scale[0], 1.02f);
}

TEST_F(EngineDef, BadLinesAreSkippedWithAWarning)
{
    // 150 entries overflow the list, which keeps 100 and warns, as the case below expects.
    std::string long_list = "scale";
    for (int i = 0; i < 150; i++)
        long_list += " 1";
    struct Case {
        const char *text;
        const char *warning; // empty: none
        float min_rpm;
        int bias_count, scale_count;
    } cases[] = {
        {"minrpm nan\n", "line 1: bad number", 1000, 1, 1},
        {"minrpm inf\n", "line 1: bad number", 1000, 1, 1},
        {"minrpm 12abc\n", "line 1: bad number", 1000, 1, 1},
        {"minrpm\n", "line 1: bad number", 1000, 1, 1},
        {"minrpm 1e300\n", "line 1: bad number", 1000, 1, 1},
        {"rpm 1500\nminrpm 1400\n", "line 1: unknown statement", 1400, 1, 1},
        {"minrpm1500\n", "line 1: unknown statement", 1000, 1, 1},
        {"pipe 3 x\n", "line 1: bad number", 1000, 1, 1},
        // A list keeps what came before the first bad number.
        {"bias 10 20 x 30\n", "line 1: bad number", 1000, 2, 1},
        {"bias 10 nan\n", "line 1: bad number", 1000, 1, 1},
        // An empty list is the neutral one.
        {"bias\nscale\n", "", 1000, 1, 1},
        {long_list.c_str(), "line 1: bad number", 1000, 1, 100},
        {"soundtable   \n", "line 1: no sound table named", 1000, 1, 1},
        {"\x01\xff garbage\n", "unknown statement", 1000, 1, 1},
    };
    // Each case rewrites e.braap. A bad line is skipped while later lines still apply, so "rpm
    // 1500" warns and the following minrpm 1400 is taken. "minrpm1500" is unknown because the
    // statement needs a separator before its number.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        put("e.braap", c.text);
        LogCapture log;
        EngineSound *s = create(nullptr, nullptr, "@e.braap");
        if (*c.warning) {
            EXPECT_TRUE(log.contains(c.warning)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
        EXPECT_EQ(s->params.min_rpm, c.min_rpm);
        EXPECT_EQ(s->params.bias_count, c.bias_count);
        EXPECT_EQ(s->params.scale_count, c.scale_count);
        // With no racer class and no soundtable statement, every damaged definition keeps the
        // four-stroke default table.
        EXPECT_EQ(s->params.table->name, "default_four_stroke");
    }
}

TEST_F(EngineDef, ReadsASoundTable)
{
    // Samples are divided by 32768: 16384 reads as 0.5 and -32768 as -1.0.
    put("a.raw", pcm({0, 16384, -32768, 32767}));
    put("b.raw", pcm({100, 200, 300, 400, 500, 600}));
    // The header is followed by the row keys 1000 and 5000 and the column keys 0 and 1. Four cells
    // then follow row by row, each listing remap entries up to -1, then its cycles, then its
    // sample. So "5 -3 -1 2 @b.raw" is cell (0, 1), with remaps 5 and -3 taken modulo 2 as 1 and
    // 1.
    put("t.table", "SOUNDTABLE 2 2\n"
                   "1000 5000\n"
                   "0 1\n"
                   "-1 1 @a.raw\n"
                   "5 -3 -1 2 @b.raw\n"
                   "-1 1 @a.raw\n"
                   "0 1 -1 2.9 @b.raw\n");
    put("e.braap", "soundtable  @t.table  \n");
    LogCapture log;
    EngineSound *s = create(nullptr, nullptr, "@e.braap");
    EXPECT_EQ(log.text(), "");
    const SoundTable *t = s->params.table;
    ASSERT_EQ(t->name, "@t.table");
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->row_keys[1], 5000);
    const SoundCell &a = t->cell(0, 0);
    ASSERT_EQ(a.length, 4);
    EXPECT_EQ(a.sample[1], 0.5f);
    EXPECT_EQ(a.sample[2], -1.0f);
    EXPECT_EQ(a.cycles, 1);
    // Remap entries are taken modulo the cycles, negative ones too.
    const SoundCell &b = t->cell(0, 1);
    EXPECT_EQ(b.cycles, 2);
    EXPECT_EQ(b.remap, (std::vector<int>{1, 1}));
    // Samples are shared by name; V's integer part counts.
    EXPECT_EQ(t->cell(1, 0).sample, a.sample);
    // Cell (1, 1) gives 2.9 cycles, which is read as 2.
    EXPECT_EQ(t->cell(1, 1).cycles, 2);
    // The players start inside a cycle of the slowest, quietest cell, already heard.
    EXPECT_EQ(s->players[0].sample, a.sample);
    EXPECT_EQ(s->players[0].gain, 1);
    // A table is read once and shared.
    EXPECT_EQ(load_sound_table("@t.table"), t);
}

TEST_F(EngineDef, DamagedTablesKeepTheBuiltInTable)
{
    // Two bytes over 4 MiB keeps the length even, so the enormous sample is turned down for its
    // size alone. The odd-length rule is tested separately by odd.raw with its seven bytes.
    std::string enormous(4 * 1024 * 1024 + 2, '\x01');
    put("good.raw", pcm({1, 2, 3, 4}));
    put("empty.raw", "");
    put("odd.raw", pcm({1, 2, 3}) + "x");
    put("huge.raw", enormous);
    // One row at key 1000 and one column at key 0; each case appends the single cell line, and
    // "truncated" has none at all.
    const std::string head = "SOUNDTABLE 1 1\n1000\n0\n";
    struct Case {
        const char *name;
        std::string table;   // "" : no table file
        const char *message; // besides "Error reading '@t.table'"
    } cases[] = {
        {"missing file", "", ""},
        {"no header", "SOUNDTABEL 1 1\n1000\n0\n-1 1 @good.raw\n", ""},
        {"zero rows", "SOUNDTABLE 0 1\n0\n", ""},
        {"zero columns", "SOUNDTABLE 1 0\n1000\n", ""},
        {"enormous", "SOUNDTABLE 100000 100000\n", ""},
        {"negative", "SOUNDTABLE -1 2\n", ""},
        {"keys not rising", "SOUNDTABLE 2 1\n1000 1000\n0\n-1 1 @good.raw\n-1 1 @good.raw\n", ""},
        {"key not a number", "SOUNDTABLE 1 1\nnan\n0\n-1 1 @good.raw\n", ""},
        {"truncated", head, "(0, 0) Bad remap entry"},
        {"bad remap", head + "3 x -1 1 @good.raw\n", "(0, 0) Bad remap entry"},
        {"fractional remap", head + "1.5 -1 1 @good.raw\n", "(0, 0) Bad remap entry"},
        {"huge remap", head + "99999999999999 -1 1 @good.raw\n", "(0, 0) Bad remap entry"},
        {"no cycles", head + "-1 0 @good.raw\n", "(0, 0) Bad cycle count"},
        {"NaN cycles", head + "-1 nan @good.raw\n", "(0, 0) Bad cycle count"},
        {"no sample name", head + "-1 1\n", "(0, 0) Bad cycle count"},
        {"missing sample", head + "-1 1 @none.raw\n", "(0, 0) Error reading '@none.raw'"},
        {"empty sample", head + "-1 1 @empty.raw\n", "(0, 0) Error reading '@empty.raw'"},
        {"truncated sample", head + "-1 1 @odd.raw\n", "(0, 0) Error reading '@odd.raw'"},
        {"enormous sample", head + "-1 1 @huge.raw\n", "(0, 0) Error reading '@huge.raw'"},
    };
    // Any bad cell rejects the whole table, so class "250" falls back to the built-in two-stroke
    // set while the minrpm line still takes effect.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both steps keep a case from seeing the previous case's table: the cache by name and the
        // file itself, which the missing-file case needs absent.
        sound_tables_reset();
        std::filesystem::remove(data + "t.table");
        if (!c.table.empty())
            put("t.table", c.table);
        put("e.braap", "minrpm 1234\nsoundtable @t.table\n");
        LogCapture log;
        EngineSound *s = create("250", nullptr, "@e.braap");
        EXPECT_TRUE(log.contains("Error reading '@t.table'")) << log.text();
        if (*c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
        EXPECT_EQ(s->params.table->name, "default_two_stroke");
        EXPECT_EQ(s->params.min_rpm, 1234);
    }
}

TEST_F(EngineDef, OurEnginesLoadFromTheGameData)
{
    ASSERT_TRUE(copy_packed_game_data());
    data_reset();
    struct Case {
        const char *engine_class;
        float cycles_per_rev;
    } cases[] = {{"50", 1}, {"125", 1}, {"250", 1}, {"250f", 0.5f}, {"450f", 0.5f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engine_class);
        LogCapture log;
        // A bike texture of its own has no definition: the class's is used.
        EngineSound *s = create(c.engine_class, "@somebike-alt1.png", nullptr);
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(s->definition, std::string("@default") + c.engine_class + ".braap");
        EXPECT_EQ(s->params.table->name, std::string("@engine_") + c.engine_class + ".table");
        EXPECT_EQ(s->params.cycles_per_rev, c.cycles_per_rev);
        EXPECT_GE(s->params.table->rows, 10);
        EXPECT_GE(s->params.table->columns, 2);
        EXPECT_NE(s->params.pipe_gain[0], 0);
    }
}

} // namespace
