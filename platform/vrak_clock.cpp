// The platform clock and the accurate sleep. The clock is CLOCK_MONOTONIC counted
// from the program's start, so it never jumps with the wall time; tests may replace
// both through hooks so that frame pacing can be driven by hand. An unpaced run
// (vrak_clock_go_unpaced) swaps in a clock of its own that moves only when the
// program sleeps, by the time asked for and at once: a frame paced to a fixed step
// then takes exactly that step and no real time.
#include "platform/vrak_local.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <sched.h>

static struct {
    VrakClockFn clock_hook;
    VrakSleepFn sleep_hook;
    // Microseconds of the unpaced clock, or -1 while the real one runs. Atomic because
    // a threaded window pumps its events on a thread of its own.
    std::atomic<int64_t> unpaced_us{-1};
} clk;

int64_t vrak_time_to_micros(VrakTime t)
{
    return (int64_t)t.seconds * 1000000 + t.micros;
}

VrakTime vrak_micros_to_time(int64_t micros)
{
    // Floor division keeps micros in 0..999999 for times before the start too.
    int64_t seconds = micros / 1000000;
    int64_t rest = micros % 1000000;
    if (rest < 0) {
        rest += 1000000;
        seconds -= 1;
    }
    VrakTime t;
    t.seconds = (long)seconds;
    t.micros = (long)rest;
    return t;
}

static int64_t monotonic_micros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// The clock counts from the program's start (taken before main runs), so the log's
// time stamps tell how far into the run a line was written.
static const int64_t program_start = monotonic_micros();

static VrakTime real_clock()
{
    return vrak_micros_to_time(monotonic_micros() - program_start);
}

VrakTime vrak_clock()
{
    if (clk.clock_hook)
        return clk.clock_hook();
    int64_t unpaced = clk.unpaced_us.load();
    if (unpaced >= 0)
        return vrak_micros_to_time(unpaced);
    return real_clock();
}

void vrak_clock_go_unpaced()
{
    // Taken over at the real reading, so the clock never goes back.
    int64_t expected = -1;
    clk.unpaced_us.compare_exchange_strong(expected, vrak_time_to_micros(real_clock()));
}

bool vrak_clock_unpaced()
{
    return clk.unpaced_us.load() >= 0;
}

void vrak_sleep(long seconds, long micros)
{
    if (clk.sleep_hook) {
        clk.sleep_hook(seconds, micros);
        return;
    }
    int64_t duration = (int64_t)seconds * 1000000 + micros;
    if (duration <= 0)
        return;
    if (vrak_clock_unpaced()) {
        clk.unpaced_us += duration;
        return;
    }
    int64_t target = vrak_time_to_micros(real_clock()) + duration;

    // The system sleep may overshoot by a scheduler slice, so it only covers all but
    // the last millisecond; the rest is spent yielding until the clock gets there.
    int64_t coarse_ms = duration / 1000 - 1;
    if (coarse_ms > 0) {
        timespec req;
        req.tv_sec = (time_t)(coarse_ms / 1000);
        req.tv_nsec = (long)(coarse_ms % 1000) * 1000000;
        timespec rem;
        while (nanosleep(&req, &rem) != 0 && errno == EINTR)
            req = rem;
    }
    while (vrak_time_to_micros(real_clock()) < target)
        sched_yield();
}

double vrak_time_to_seconds(VrakTime t)
{
    return (double)t.seconds + (double)t.micros * 1e-6;
}

VrakTime vrak_seconds_to_time(double s)
{
    // Keeps the conversion to 64-bit microseconds defined for any input.
    if (!std::isfinite(s))
        s = 0.0;
    if (s > 1e12)
        s = 1e12;
    if (s < -1e12)
        s = -1e12;
    return vrak_micros_to_time((int64_t)std::llround(s * 1e6));
}

void vrak_set_clock_hooks(VrakClockFn clock, VrakSleepFn sleep)
{
    clk.clock_hook = clock;
    clk.sleep_hook = sleep;
    clk.unpaced_us = -1;
}
