// The off-course rule: who is still racing, judged from the gate times against the
// racer ahead that timed the same stretch. In a network race it decides whom the
// local rider collides with, and in playback who is drawn as a ghost. The racers
// here are gate times only; every stretch is worked out by hand in ticks (128 a
// second), with the rule's limit at scale x the leader's stretch + bias.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/constants.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_local.h"
#include "race/replay.h"
#include "sim/racer.h"

namespace
{

constexpr int32_t START = 1000;

// The leader: one second a stretch, two seconds from gate 4 to gate 5, gate 6
// missed.
const std::vector<int32_t> LEADER = {1128, 1256, 1384, 1512, 1640, 1896, -1, 2152};
// Second in the order: three seconds from gate 5 to gate 6, not past gate 6 yet.
const std::vector<int32_t> SECOND = {1140, 1270, 1400, 1530, 1660, 1920, 2304};

class OffCourse : public testing::Test
{
  protected:
    std::vector<std::unique_ptr<Racer>> bikes;

    void SetUp() override
    {
        race_state_edit() = RaceState{};
        race_clear_slots();
        reset_off_course_rules();
        history_clear();
        RaceState &race = race_state_edit();
        race.start_frame = START;
        race.frame = 5000;
        race.local_slot = NO_SLOT;
        put(0, LEADER);
        put(2, SECOND);
        race.order[0] = {0, 8, 2152};
        race.order[1] = {2, 7, 2304};
        race.order[2] = {1, 0, 0};
        race.order_count = 3;
    }
    void TearDown() override
    {
        history_clear();
        race_state_edit() = RaceState{};
        race_clear_slots();
        reset_off_course_rules();
    }

    Racer *put(int slot, const std::vector<int32_t> &times)
    {
        bikes.emplace_back(new Racer());
        Racer *r = bikes.back().get();
        for (int32_t t : times)
            r->gates.times.push(t);
        r->gates.gates_passed = (int)times.size();
        r->gates.slot = slot;
        race_state_edit().racers[slot] = r;
        race_state_edit().kind[slot] = Replayed;
        return r;
    }
};

// One racer (slot 1, behind both in the order) at one gate. A server case comes
// before default ones, so that those also show the reset.
TEST_F(OffCourse, AStretchIsOffCourseFromScaleTimesTheLeadersPlusBias)
{
    struct Case {
        const char *what;
        std::vector<int32_t> times;
        int gate;
        bool off;
        int32_t frame = 5000;
        bool server = false; // bias 2 s, scale 3 from the server; else reset
    } cases[] = {
        {"on the leader's pace", {1130, 1260, 1390}, 1, false},
        // Leader 1 s: limit 11.5 s = 1472 ticks.
        {"a tick under the limit", {1130, 1130 + 1471}, 1, false},
        {"at the limit", {1130, 1130 + 1472}, 1, true},
        // The leader's two seconds at gate 5: limit 13 s = 1664 ticks.
        {"a slower leader allows more", {1130, 1260, 1390, 1520, 1650, 1650 + 1663}, 5, false},
        {"a slower leader, at the limit", {1130, 1260, 1390, 1520, 1650, 1650 + 1664}, 5, true},
        // The server's values: 3 x 1 s + 2 s = 640 ticks.
        {"server values, under", {1130, 1130 + 639}, 1, false, 5000, true},
        {"server values, at", {1130, 1130 + 640}, 1, true, 5000, true},
        {"reset after the server's values", {1130, 1130 + 640}, 1, false},
        // Missed gates before: the stretch starts at the nearest timed one of the
        // three before, else at the start.
        {"the gate before missed", {1130, -1, 1130 + 1472}, 2, true},
        {"the gate before missed, under", {1130, -1, 1130 + 1471}, 2, false},
        {"two before missed: the third back starts it", {1130, -1, -1, 1130 + 1472}, 3, true},
        {"three before missed: the start starts it", {1130, -1, -1, -1, START + 1472}, 4, true},
        // Missed gates after: the next timed gate ends the stretch, else now.
        {"the gate itself missed", {1130, -1, 1130 + 1472}, 1, true},
        {"the gate itself missed, under", {1130, -1, 1130 + 1471}, 1, false},
        {"no timed gate since: up to now", {1130, -1}, 1, true, 1130 + 1472},
        {"no timed gate since: a tick short", {1130, -1}, 1, false, 1130 + 1471},
        // The leader missed gate 6: the second's three seconds count, 14.5 s.
        {"the leader missed it: the next timed it",
         {1130, 1260, 1390, 1520, 1650, 1910, 1910 + 1856},
         6,
         true},
        {"the leader missed it: under the next's limit",
         {1130, 1260, 1390, 1520, 1650, 1910, 1910 + 1855},
         6,
         false},
        // Gate 7: the leader missed the gate before it, the second is not there
        // yet; only the racer itself timed it.
        {"nobody else timed the stretch",
         {1130, 1260, 1390, 1520, 1650, 1910, 2300, 2300 + 5000},
         7,
         false,
         9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.server)
            race_set_off_course_rules(2, 3);
        else
            reset_off_course_rules();
        race_state_edit().frame = c.frame;
        Racer *r = put(1, c.times);
        EXPECT_EQ(racer_off_course(r, c.gate), c.off);
    }
}

// Out of the race: not started, finished, or off course at one of the last four
// gates passed.
TEST_F(OffCourse, OutOfTheRaceLooksAtTheLastFourGates)
{
    struct Case {
        const char *what;
        std::vector<int32_t> times;
        bool out;
        bool finished = false;
    } cases[] = {
        {"no gate passed yet", {}, true},
        {"on pace through every gate", {1130, 1260, 1390, 1520, 1650, 1910, 2300, 2430}, false},
        {"finished", {1130, 1260, 1390, 1520, 1650, 1910, 2300, 2430}, true, true},
        {"slow at the last gate passed", {1130, 1260, 1390, 1520, 1520 + 1472}, true},
        {"slow four gates back", {1130, 2602, 2732, 2862, 2992}, true},
        {"slow five gates back is forgiven", {1130, 2602, 2732, 2862, 2992, 3292}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Racer *r = put(1, c.times);
        r->finished = c.finished;
        EXPECT_EQ(racer_out_of_race(r), c.out);
    }
    Racer *r = put(1, {1130, 1260});
    r->gates.finished = true;
    EXPECT_TRUE(racer_out_of_race(r)) << "the gates' own finish";
}

// In playback the local rider (slot 1) sees another (slot 3) as a ghost once it is
// out of the race, but only after the bias has run from the start and while the
// local rider is racing himself.
TEST_F(OffCourse, AnotherRiderOutOfTheRaceIsAGhost)
{
    const std::vector<int32_t> racing = {1130, 1260}, slow = {1130, 2602};
    struct Case {
        const char *what;
        std::vector<int32_t> other;
        int32_t frame;
        bool ghost;
        std::vector<int32_t> local = {1130, 1260};
        int order_count = 4;
        bool network = false;
        int32_t newest_state_age = 4; // ticks
    } cases[] = {
        {"not started, at the bias", {}, START + 10 * TICK_RATE, false},
        {"not started, a tick past the bias", {}, START + 10 * TICK_RATE + 1, true},
        {"racing", racing, 3000, false},
        {"off course", slow, 3000, true},
        {"off course, the local rider too", slow, 3000, false, slow},
        {"off course, nobody else in the order", slow, 3000, false, racing, 1},
        {"network, reports up to date", racing, 3000, false, racing, 4, true},
        {"network, no report for a second", racing, 3000, true, racing, 4, true, TICK_RATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RaceState &race = race_state_edit();
        race.frame = c.frame;
        race.network = c.network;
        put(1, c.local);
        race.kind[1] = LocalRider;
        race.local_slot = 1;
        put(3, c.other);
        race.order[3] = {3, (int32_t)c.other.size(), 0};
        race.order_count = c.order_count;
        if (c.order_count == 1)
            race.order[0] = {1, (int32_t)c.local.size(), 0};
        history_clear();
        ReplayState state = {};
        add_state_to_history(3, state, c.frame - c.newest_state_age - 4);
        add_state_to_history(3, state, c.frame - c.newest_state_age);
        EXPECT_EQ(is_ghost(3), c.ghost);
        race.order[0] = {0, 8, 2152};
    }
}

} // namespace
