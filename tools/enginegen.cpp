// enginegen: one engine's sounds from its description in data/engines/.
//
//   enginegen DESCRIPTION OUTDIR
//
// writes OUTDIR/default<class>.braap (the definition the game reads for the
// class), OUTDIR/engine_<class>.table (its sound table) and one raw sample file per
// table cell, OUTDIR/engine_<class>_r<row>_l<column>.raw. Each cell holds a few
// consecutive engine cycles at the cell's engine speed and load, each made from a
// small physical model of one cylinder:
//   - the exhaust blowdown: when the exhaust opens, the burnt charge leaves as a
//     pressure pulse whose height follows the combustion pressure (load, breathing
//     at speed, a spread from cycle to cycle) and whose length is a share of the
//     cycle, so its spacing and width follow the engine speed;
//   - the pipe: the pulse's pressure rise rings the header (the four-stroke's bark)
//     and the expansion chamber (the two-stroke's ring), each a damped resonance at
//     a fixed pitch;
//   - the rasp: turbulent flow noise while the burnt gas rushes out, as loud as the
//     pulse is high, with nothing below a few hundred hertz;
//   - the intake: a smaller suction pulse, ringing the intake tract;
//   - mechanical noise: valve and piston ticks at fixed points of the cycle and a
//     bed of broadband noise, growing with speed.
// A four-stroke fires every second turn of the crank, a two-stroke every turn. Each
// cycle is taken after the resonances have settled from earlier cycles, so cycles
// join smoothly when played one after another. The whole table is scaled so its
// loudest sample is the description's "peak"; with a "loudness" each cell is instead
// brought to its own loudness and its pulses rounded off below the peak, because
// the game plays the table through an 8-bit mix where every level left unused is
// heard as hiss. Everything comes from the description and a seeded generator: the
// output is the same on every run.
//
// The description, one statement a line, "#" comments:
//   class C                    engine class ("450f", "125", ...)
//   strokes 2|4
//   rows RPM...                table rows (engine speeds, ascending)
//   loads L...                 table columns (0..1, ascending)
//   cycles V                   cycles recorded per cell
//   seed N
//   exhaust_open F             where in the cycle the exhaust opens (0..1)
//   blowdown F                 length of the blowdown pulse, share of the cycle
//   idle_pressure F            combustion pressure at no load (1 = full load)
//   breathing F                pressure lost from the lowest to the highest row
//   variation F                cycle-to-cycle spread of the pressure (+-)
//   bark HZ DECAY LEVEL        header resonance: pitch, decay time (s), level
//   ring HZ DECAY LEVEL        expansion chamber resonance (0 level: none)
//   intake AT LENGTH HZ DECAY LEVEL   suction pulse and intake tract resonance
//   ticks LEVEL AT...          mechanical ticks at these points of the cycle
//   muffler HZ                 the silencer's smoothing of the pulse (0: none)
//   rasp LEVEL HZ              flow noise during the blowdown, above HZ
//   noise LEVEL                broadband noise at the highest row
//   peak F                     the table's loudest sample (0..1)
//   loudness IDLE FULL [OVERRUN]  each cell's rms (share of full scale) at the
//                              lowest and at the highest load, rising evenly in
//                              decibels between; OVERRUN is the lowest load's at
//                              the highest row (a closed throttle at speed is
//                              louder than an idle), the lowest load's rising
//                              evenly in decibels from IDLE at the lowest row;
//                              none: the model's own levels
//   braap TEXT                 a line copied into the definition as it is
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double RATE = 44100;

struct Resonance {
    double hz = 0, decay = 0, level = 0;
};

struct Description {
    std::string engine_class;
    int strokes = 4;
    std::vector<double> rows, loads;
    int cycles = 4;
    unsigned seed = 1;
    double exhaust_open = 0.6, blowdown = 0.3, idle_pressure = 0.2, breathing = 0.2;
    double variation = 0.08;
    Resonance bark, ring, intake_tract;
    double intake_at = 0.05, intake_length = 0.1, intake_level = 0;
    double tick_level = 0;
    std::vector<double> ticks;
    double noise = 0;
    double muffler = 0;
    double rasp = 0, rasp_hz = 1000;
    double peak = 0.5;
    double loudness_idle = 0, loudness_full = 0, loudness_overrun = 0;
    std::vector<std::string> braap;
};

[[noreturn]] void fail(const char *what, const char *detail)
{
    fprintf(stderr, "enginegen: %s%s\n", what, detail);
    exit(1);
}

std::vector<double> numbers(const char *p)
{
    std::vector<double> out;
    for (;;) {
        char *end;
        double v = strtod(p, &end);
        if (end == p)
            break;
        if (!std::isfinite(v))
            fail("not a finite number in: ", p);
        out.push_back(v);
        p = end;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    if (*p)
        fail("not a number: ", p);
    return out;
}

Description read_description(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        fail("can't open ", path);
    Description d;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        std::string text = line;
        if (text.compare(0, 6, "braap ") == 0) {
            std::string rest = text.substr(6);
            while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
                rest.pop_back();
            d.braap.push_back(rest);
            continue;
        }
        if (size_t hash = text.find('#'); hash != std::string::npos)
            text.resize(hash);
        char key[64];
        int used = 0;
        if (sscanf(text.c_str(), " %63s %n", key, &used) < 1)
            continue;
        const char *rest = text.c_str() + used;
        std::string k = key;
        if (k == "class") {
            char c[16];
            if (sscanf(rest, "%15s", c) != 1)
                fail("no class in ", path);
            d.engine_class = c;
            continue;
        }
        std::vector<double> v = numbers(rest);
        auto want = [&](size_t n) {
            if (v.size() != n)
                fail("wrong number of values for ", key);
        };
        if (k == "strokes") {
            want(1);
            d.strokes = (int)v[0];
        } else if (k == "rows") {
            d.rows = v;
        } else if (k == "loads") {
            d.loads = v;
        } else if (k == "cycles") {
            want(1);
            d.cycles = (int)v[0];
        } else if (k == "seed") {
            want(1);
            d.seed = (unsigned)v[0];
        } else if (k == "exhaust_open") {
            want(1);
            d.exhaust_open = v[0];
        } else if (k == "blowdown") {
            want(1);
            d.blowdown = v[0];
        } else if (k == "idle_pressure") {
            want(1);
            d.idle_pressure = v[0];
        } else if (k == "breathing") {
            want(1);
            d.breathing = v[0];
        } else if (k == "variation") {
            want(1);
            d.variation = v[0];
        } else if (k == "bark" || k == "ring") {
            want(3);
            (k == "bark" ? d.bark : d.ring) = Resonance{v[0], v[1], v[2]};
        } else if (k == "intake") {
            want(5);
            d.intake_at = v[0];
            d.intake_length = v[1];
            d.intake_tract = Resonance{v[2], v[3], 1};
            d.intake_level = v[4];
        } else if (k == "ticks") {
            if (v.empty())
                fail("no level for ", key);
            d.tick_level = v[0];
            d.ticks.assign(v.begin() + 1, v.end());
        } else if (k == "rasp") {
            want(2);
            d.rasp = v[0];
            d.rasp_hz = v[1];
        } else if (k == "muffler") {
            want(1);
            d.muffler = v[0];
        } else if (k == "noise") {
            want(1);
            d.noise = v[0];
        } else if (k == "peak") {
            want(1);
            d.peak = v[0];
        } else if (k == "loudness") {
            if (v.size() != 2 && v.size() != 3)
                fail("wrong number of values for ", key);
            d.loudness_idle = v[0];
            d.loudness_full = v[1];
            d.loudness_overrun = v.size() == 3 ? v[2] : v[0];
        } else {
            fail("unknown statement: ", key);
        }
    }
    fclose(f);
    if (d.engine_class.empty() || d.rows.empty() || d.loads.empty() || d.cycles < 1 ||
        (d.strokes != 2 && d.strokes != 4) || !(d.blowdown > 0 && d.blowdown < 1) ||
        !(d.peak > 0 && d.peak < 1))
        fail("incomplete description: ", path);
    bool loud = d.loudness_idle > 0 || d.loudness_full > 0;
    if (loud &&
        !(d.loudness_idle > 0 && d.loudness_full > 0 && d.loudness_overrun > 0 &&
          d.loudness_idle < d.peak && d.loudness_full < d.peak && d.loudness_overrun < d.peak))
        fail("loudness must be above 0 and below the peak in ", path);
    for (size_t i = 1; i < d.rows.size(); i++)
        if (!(d.rows[i] > d.rows[i - 1]) || d.rows[0] < 100)
            fail("rows must rise from at least 100 rpm in ", path);
    for (size_t i = 1; i < d.loads.size(); i++)
        if (!(d.loads[i] > d.loads[i - 1]))
            fail("loads must rise in ", path);
    return d;
}

// A uniform number in [0, 1) from the generator's raw output, the same on every
// standard library (its distributions are not).
double uniform(std::mt19937 &g)
{
    return (g() >> 8) * (1.0 / 16777216.0);
}

// A damped resonance driven by the rate of change of its input, so a pressure step
// rings it and a steady pressure does not. Scaled to give about the input's size
// at its own pitch.
struct Resonator {
    double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0, x1 = 0;

    Resonator(const Resonance &r)
    {
        if (r.level <= 0 || r.hz <= 0 || r.decay <= 0)
            return;
        double radius = exp(-1 / (r.decay * RATE));
        double theta = 2 * M_PI * r.hz / RATE;
        a1 = 2 * radius * cos(theta);
        a2 = -radius * radius;
        double peak_gain =
            1 / ((1 - radius) * sqrt(1 - 2 * radius * cos(2 * theta) + radius * radius));
        // The difference of a sine at the pitch is theta times as big.
        g = r.level / (peak_gain * theta);
    }
    double step(double x)
    {
        double y = g * (x - x1) + a1 * y1 + a2 * y2;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A pulse over 0..1 that rises at once and dies away smoothly: 27/4 x (1 - x)^2,
// highest (1) a third of the way along.
double pulse(double x)
{
    return x <= 0 || x >= 1 ? 0 : 6.75 * x * (1 - x) * (1 - x);
}

// Where the pulse starting at `start` (share of the cycle) and lasting `length`
// stands at phase `phase` of a cycle, counting the pulse of the cycle before too.
double cycle_pulse(double phase, double start, double length)
{
    double x = (phase - start) / length;
    if (x < 0)
        x += 1 / length;
    return pulse(x);
}

// One engine cycle at rpm and load: warm-up cycles first so that the resonances
// carry over from the cycles before, then the cycle itself.
std::vector<double> engine_cycle(const Description &d, double rpm, double load, double pressure,
                                 std::mt19937 &g)
{
    double seconds = 60 / rpm * (d.strokes == 4 ? 2 : 1);
    int n = std::max(2, (int)lround(seconds * RATE));
    int warm = (int)ceil(0.15 / seconds) + 1;
    double speed = (rpm - d.rows.front()) / std::max(1.0, d.rows.back() - d.rows.front());
    Resonator bark(d.bark), ring(d.ring), intake(d.intake_tract);
    std::vector<double> tick_gain(d.ticks.size());
    for (double &t : tick_gain)
        t = d.tick_level * (0.4 + 0.6 * speed) * (0.7 + 0.6 * uniform(g));
    double suction = d.intake_level * (0.3 + 0.7 * load) * pressure;
    // A tick is a burst of noise dying away in about 0.4 ms.
    double tick_decay = exp(-1 / (0.0004 * RATE));
    std::vector<double> tick_env(d.ticks.size(), 0.0);
    double noise_level = d.noise * speed;
    double last_noise = 0;
    // The silencer as a one-pole low-pass on the pulse that leaves it.
    double smooth = d.muffler > 0 ? 1 - exp(-2 * M_PI * d.muffler / RATE) : 1;
    double muffled = 0;
    // The rasp's noise through a one-pole high-pass.
    double hp = exp(-2 * M_PI * d.rasp_hz / RATE);
    double rasp_in = 0, rasp_out = 0;

    std::vector<double> out(n);
    for (int c = 0; c <= warm; c++) {
        for (int i = 0; i < n; i++) {
            double phase = (double)i / n;
            double exhaust = pressure * cycle_pulse(phase, d.exhaust_open, d.blowdown);
            double in = -suction * cycle_pulse(phase, d.intake_at, d.intake_length);
            muffled += smooth * (exhaust - muffled);
            double flow = d.rasp * exhaust * (2 * uniform(g) - 1);
            rasp_out = hp * (rasp_out + flow - rasp_in);
            rasp_in = flow;
            double y =
                muffled + bark.step(exhaust) + ring.step(exhaust) + rasp_out + in + intake.step(in);
            for (size_t k = 0; k < d.ticks.size(); k++) {
                if (i == (int)(d.ticks[k] * n) % n)
                    tick_env[k] = tick_gain[k];
                y += tick_env[k] * (2 * uniform(g) - 1);
                tick_env[k] *= tick_decay;
            }
            // Differenced white noise: a hiss with little below a few kHz.
            double white = noise_level * (2 * uniform(g) - 1);
            y += white - last_noise;
            last_noise = white;
            if (c == warm)
                out[i] = y;
        }
    }
    double mean = 0;
    for (double v : out)
        mean += v;
    mean /= n;
    for (double &v : out)
        v -= mean;
    return out;
}

double rms(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return v.empty() ? 0 : sqrt(sum / v.size());
}

// The samples times `gain`, rounded off by peak * tanh(x / peak) so that none passes
// the peak, with the mean taken out again.
std::vector<double> rounded_off(const std::vector<double> &cell, double gain, double peak)
{
    std::vector<double> out(cell.size());
    double mean = 0;
    for (size_t i = 0; i < cell.size(); i++) {
        out[i] = peak * tanh(gain * cell[i] / peak);
        mean += out[i];
    }
    mean /= std::max<size_t>(1, cell.size());
    for (double &v : out)
        v -= mean;
    return out;
}

// The cell at rms `target`: the louder it must be, the more its pulses are rounded
// off, so a loud cell fills its cycle instead of clipping. The gain is found by
// halving its interval (the rms rises with it).
std::vector<double> at_loudness(const std::vector<double> &cell, double target, double peak)
{
    double low = 0, high = 1;
    while (rms(rounded_off(cell, high, peak)) < target && high < 1e6)
        high *= 2;
    for (int i = 0; i < 60; i++) {
        double mid = (low + high) / 2;
        (rms(rounded_off(cell, mid, peak)) < target ? low : high) = mid;
    }
    return rounded_off(cell, high, peak);
}

bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: enginegen DESCRIPTION OUTDIR\n", stderr);
        return 2;
    }
    Description d = read_description(argv[1]);
    std::string dir = argv[2];
    std::string stem = "engine_" + d.engine_class;
    std::mt19937 g(d.seed);

    // Every cell's cycles, before the table is scaled to its peak.
    std::vector<std::vector<double>> cells;
    double loudest = 0;
    for (size_t r = 0; r < d.rows.size(); r++) {
        for (size_t c = 0; c < d.loads.size(); c++) {
            double breath = 1 - d.breathing * r / std::max<size_t>(1, d.rows.size() - 1);
            double base = (d.idle_pressure + (1 - d.idle_pressure) * d.loads[c]) * breath;
            std::vector<double> cell;
            for (int k = 0; k < d.cycles; k++) {
                double pressure = base * (1 + d.variation * (2 * uniform(g) - 1));
                std::vector<double> cycle = engine_cycle(d, d.rows[r], d.loads[c], pressure, g);
                cell.insert(cell.end(), cycle.begin(), cycle.end());
            }
            for (double v : cell)
                loudest = std::max(loudest, fabs(v));
            cells.push_back(std::move(cell));
        }
    }
    double scale = loudest > 0 ? d.peak / loudest : 1;
    if (d.loudness_idle > 0) {
        double span = d.loads.back() - d.loads.front();
        for (size_t r = 0; r < d.rows.size(); r++) {
            double up = d.rows.size() > 1 ? (double)r / (d.rows.size() - 1) : 0;
            double closed = d.loudness_idle * pow(d.loudness_overrun / d.loudness_idle, up);
            for (size_t c = 0; c < d.loads.size(); c++) {
                double x = span > 0 ? (d.loads[c] - d.loads.front()) / span : 1;
                double target = closed * pow(d.loudness_full / closed, x);
                std::vector<double> &cell = cells[r * d.loads.size() + c];
                cell = at_loudness(cell, target, d.peak);
            }
        }
        scale = 1;
    }

    std::string table =
        "SOUNDTABLE " + std::to_string(d.rows.size()) + " " + std::to_string(d.loads.size()) + "\n";
    char buf[64];
    for (double v : d.rows) {
        snprintf(buf, sizeof buf, "%g ", v);
        table += buf;
    }
    table += "\n";
    for (double v : d.loads) {
        snprintf(buf, sizeof buf, "%g ", v);
        table += buf;
    }
    table += "\n";
    for (size_t r = 0; r < d.rows.size(); r++) {
        for (size_t c = 0; c < d.loads.size(); c++) {
            const std::vector<double> &cell = cells[r * d.loads.size() + c];
            snprintf(buf, sizeof buf, "%s_r%02zu_l%zu.raw", stem.c_str(), r, c);
            std::string name = buf;
            std::string bytes;
            for (double v : cell) {
                long s = std::clamp(lround(v * scale * 32768), -32768L, 32767L);
                bytes += (char)(s & 0xff);
                bytes += (char)((s >> 8) & 0xff);
            }
            if (!write_text(dir + "/" + name, bytes))
                fail("can't write ", (dir + "/" + name).c_str());
            // The cycles in a shuffled order of twice their number, so the pattern
            // repeats only every 2V cycles.
            std::vector<int> order;
            for (int k = 0; k < 2 * d.cycles; k++)
                order.push_back(k % d.cycles);
            for (size_t k = order.size(); k > 1; k--)
                std::swap(order[k - 1], order[g() % k]);
            for (int m : order)
                table += std::to_string(m) + " ";
            table += "-1 " + std::to_string(d.cycles) + " @" + name + "\n";
        }
    }
    if (!write_text(dir + "/" + stem + ".table", table))
        fail("can't write the table in ", dir.c_str());

    std::string braap =
        "# The " + d.engine_class + " engine, made by enginegen from its description.\n";
    for (const std::string &line : d.braap)
        braap += line + "\n";
    braap += "soundtable @" + stem + ".table\n";
    if (!write_text(dir + "/default" + d.engine_class + ".braap", braap))
        fail("can't write the definition in ", dir.c_str());
    return 0;
}
