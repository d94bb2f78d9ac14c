// Billboards and flaggers. Each frame the billboards in front of the camera get a
// depth key, are radix-sorted farthest first, and quads of one texture are brought
// together where no quad between them overlaps on screen, so that the picture is
// the same as in pure depth order with far fewer texture binds and batches.
#include "render/billboards.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"
#include "race/order.h"
#include "race/race.h"
#include "race/replay.h"
#include "render/render_stats.h"
#include "render/texture_cache.h"
#include "sim/racer.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

// Per-frame and per-track state shared by the flagger update and the drawing. names and textures
// are indexed by billboard index and are resized to the track's billboard count by follow_names.
// keys and spans are filled only for billboards that enter list in the current frame.
static struct {
    // Per billboard: the name its texture was loaded for, and the texture.
    std::vector<const char *> names;
    // A texture of 0 means the billboard is skipped when drawing.
    std::vector<unsigned> textures;
    // Depth key per billboard index; the radix sort reads it through the indexes held in list.
    std::vector<uint32_t> keys;
    // Horizontal extents relative to the eye, in x and z only, used by the overlap test when
    // regrouping.
    std::vector<BillboardSpan> spans;
    // list holds the billboard indexes drawn this frame in draw order; scratch is the radix sort's
    // second buffer, swapped with list on each pass.
    std::vector<int> list, scratch;
    // The frame's quads as vertex arrays, four corners each: position, texture
    // coordinate and tint, so a run of one texture is one draw call.
    std::vector<float> positions, coords;
    // Four RGBA bytes per corner, so 16 per quad.
    std::vector<uint8_t> tints;
    // The walking flagger's place this frame (its billboard is moved here only).
    bool walking_placed;
    float walking_at[3];
    // Number of texture binds in the last draw_billboards call, one per run of equal textures.
    int texture_changes;
    std::set<std::string> warned; // art names already reported missing
    // Per checkpoint: it is the next gate of some racer with an incident, so the
    // checkpoint flaggers beside it wave.
    bool marked[MAX_TIMING_GATES];
} bb;

// ---------------------------------------------------------------------------
// Ordering

uint32_t billboard_depth_key(double depth)
{
    // Depth is scaled by 1024 and offset by 2^24, so depths down to -16384 give non-negative keys;
    // results outside the uint32 range are clamped. Larger depths never give smaller keys.
    // Example: depth 2.5 gives floor(2560 + 16777216) = 16779776.
    double key = std::floor(depth * 1024 + 16777216.0);
    return key <= 0 ? 0 : key >= 4294967295.0 ? 4294967295u : (uint32_t)key;
}

// LSD radix sort in four stable 8-bit passes, so the result is ascending by key and equal keys
// keep their earlier order. After an even number of swaps the sorted order ends up back in *list.
// Shifting each digit's count up by one turns the prefix sums into the start offset of each digit.
void radix_sort_billboards(std::vector<int> *list, const uint32_t *keys, std::vector<int> *scratch)
{
    std::vector<int> &a = *list, &b = *scratch;
    b.resize(a.size());
    for (int shift = 0; shift < 32; shift += 8) {
        size_t count[257] = {};
        for (int i : a)
            count[((keys[i] >> shift) & 255) + 1]++;
        for (int k = 0; k < 256; k++)
            count[k + 1] += count[k];
        for (int i : a)
            b[count[(keys[i] >> shift) & 255]++] = i;
        a.swap(b);
    }
}

// The z component of the 2D cross product; its sign tells on which side of direction p the
// direction q lies, as seen from the eye.
static float cross2(const float p[2], const float q[2])
{
    return p[0] * q[1] - p[1] * q[0];
}

// The spans are eye-relative endpoints, so this compares horizontal angular ranges as seen from
// the eye; heights are not compared.
bool billboards_overlap(const BillboardSpan &f, const BillboardSpan &u)
{
    return cross2(f.right, u.left) < 0 && cross2(u.right, f.left) < 0;
}

// For each position r, finds the next quad with r's texture within lookahead entries. When it lies
// at least two places later and no quad between overlaps it, it is moved to r + 1 and the quads
// between shift back by one. Example: textures A B C A become A A B C when neither B nor C
// overlaps the second A.
void regroup_billboards(std::vector<int> *list, const BillboardSpan *spans, int lookahead)
{
    if (lookahead <= 1)
        return;
    std::vector<int> &l = *list;
    int n = (int)l.size();
    // A move needs at least one quad between r and its match, so the last two positions are not
    // scanned.
    for (int r = 0; r + 2 < n; r++) {
        unsigned texture = spans[l[r]].texture;
        // The search stops before r + lookahead or at the end of the list.
        int end = n - r > lookahead ? r + lookahead : n, s = 0;
        for (int k = r + 1; k < end; k++) {
            if (spans[l[k]].texture == texture) {
                s = k - r;
                break;
            }
        }
        if (s < 2)
            continue;
        const BillboardSpan &u = spans[l[r + s]];
        bool blocked = false;
        for (int k = r + 1; k < r + s && !blocked; k++)
            blocked = billboards_overlap(spans[l[k]], u);
        if (blocked)
            continue;
        int moved = l[r + s];
        for (int k = r + s; k > r + 1; k--)
            l[k] = l[k - 1];
        l[r + 1] = moved;
    }
}

// ---------------------------------------------------------------------------
// Flaggers

int walking_flagger_texture(double t, double P, double walk_time)
{
    // Stages are timed from P, the start second: 0 until P + 0.1, 1 until P + 0.4, 2 until P + 1,
    // 3 while walking, and 4 once walk_time has passed. Example: with P = 10 and walk_time = 3, t
    // = 10.5 gives 2, t = 12 gives 3 and t = 14 gives 4.
    if (t < P + 0.1)
        return 0;
    if (t < P + 0.4)
        return 1;
    if (t < P + 1)
        return 2;
    if (t >= P + 1 + walk_time)
        return 4;
    return 3;
}

// Progress is the fraction of the walk done since P + 1. Example: with P = 10 and walk_time = 4, t
// = 13 gives 0.5. A walk_time that is not positive (or is NaN) jumps from 0 to 1 at P + 1.
double walking_flagger_progress(double t, double P, double walk_time)
{
    if (!(walk_time > 0))
        return t >= P + 1 ? 1 : 0;
    return std::clamp((t - (P + 1)) / walk_time, 0.0, 1.0);
}

// n is the number of laps done: the first is done once g + 1 reaches F, then one more every N
// gates. Example: F = 5, N = 4, g = 8 gives (8 + 1 - 5) / 4 + 1 = 2. A finished race outranks the
// last lap, which outranks the halfway lap.
int lap_flagger_texture(int g, int F, int N, int total_laps, int halfway_lap)
{
    int n = g + 1 < F || N <= 0 ? 0 : (g + 1 - F) / N + 1;
    if (n >= total_laps)
        return 3;
    if (n + 1 == total_laps)
        return 2;
    if (n == halfway_lap)
        return 1;
    return 0;
}

// The first F entries of lap_entries cover the first lap, and entries F to F + N - 1 repeat for
// every later lap. Example: with F = 5 and N = 4, p = 11 reads entry 5 + 6 % 4 = 7. The
// timing-only flag is stripped from the result.
int next_checkpoint(int p, const int32_t *lap_entries, int F, int N)
{
    if (p < 0 || F <= 0 || N <= 0)
        return -1;
    int entry = p < F ? lap_entries[p] : lap_entries[F + (p - F) % N];
    return entry >= TIMING_ONLY_FLAG ? entry - TIMING_ONLY_FLAG : entry;
}

// The texture for a flagger's name; a missing picture is reported once per name.
static unsigned flagger_texture(const char *name)
{
    if (!name)
        return 0;
    unsigned tid = load_texture(name);
    // warned keeps its own string copies, so each missing name is logged once however often it is
    // requested.
    if (!tid && bb.warned.insert(name).second)
        vrak_log("Warning: no picture '%.900s' for a billboard or flagger\n", name);
    return tid;
}

// Shows a texture on a flagger's billboard, restarting its animation when it is a
// new one.
static void show_texture(int index, unsigned tid, int frame)
{
    // An unchanged texture returns early, so the animation is not restarted every frame.
    if (index < 0 || index >= (int)bb.textures.size() || bb.textures[index] == tid)
        return;
    if (bb.textures[index])
        stop_animation(bb.textures[index]);
    if (tid)
        restart_animation(tid, frame);
    bb.textures[index] = tid;
    // Recording the track's current name keeps follow_names from replacing this choice until the
    // track renames the billboard.
    bb.names[index] = track().billboards[index].texture_name;
}

// In a network race, a replayed remote slot whose newest history frame is at least 1 / TICK frames
// (one second) old is left out of flagging.
static bool stale_online(const RaceState &race, int slot)
{
    return race.network && race.kind[slot] == Replayed && slot != race.local_slot &&
           history_newest_frame(slot) <= race.frame - (int)(1 / TICK);
}

// All marks are cleared first, then the next checkpoint of each racer in running order that has an
// incident, and for which racer_flagged is false, is marked.
static void mark_checkpoints(const RaceState &race, const TimingTables &t)
{
    for (bool &m : bb.marked)
        m = false;
    for (int i = 0; i < race.order_count && i < RACER_SLOTS; i++) {
        int slot = race.order[i].slot;
        if (slot < 0 || slot >= RACER_SLOTS || !race.racers[slot] || stale_online(race, slot))
            continue;
        const Racer *racer = race.racers[slot];
        if (!racer->incident || racer_flagged(racer))
            continue;
        int c = next_checkpoint(racer->gates.gates_passed, t.lap_entries, t.first_lap_count,
                                t.normal_lap_count);
        if (c >= 0 && c < t.checkpoint_count && c < MAX_TIMING_GATES)
            bb.marked[c] = true;
    }
}

void update_flaggers()
{
    // Cleared before any early return, so billboard_base falls back to the track position when the
    // walking flagger is not placed this frame.
    bb.walking_placed = false;
    const TimingTables &t = timing_tables();
    const Track &tr = track();
    if (t.first_lap_count <= 0 || t.normal_lap_count <= 0 || bb.textures.empty())
        return;
    const RaceState &race = race_state();
    const FlaggerSet &f = tr.flaggers;
    // P is the race start time floored to a whole second.
    double time = race.frame * TICK, P = std::floor(race.start_frame * TICK);
    if (f.has_walking) {
        const WalkingFlagger &w = f.walking;
        double L = walking_flagger_progress(time, P, w.walk_time);
        float at[3];
        for (int k = 0; k < 3; k++)
            at[k] = (float)(w.start[k] + L * (w.end[k] - w.start[k]));
        // The interpolated height is added on top of the terrain height at the new x and z.
        at[1] += tr.terrain ? terrain_height(tr.terrain, at[0], at[2]) : 0;
        bb.walking_placed = true;
        for (int k = 0; k < 3; k++)
            bb.walking_at[k] = at[k];
        int which = walking_flagger_texture(time, P, w.walk_time);
        show_texture(w.billboard, flagger_texture(w.texture_names[which]), race.frame);
    }
    if (f.has_lap) {
        // The lap flagger follows the gate count of the leader in running order.
        int g = race.order_count > 0 ? race.order[0].gates_passed : 0;
        int which = lap_flagger_texture(g, t.first_lap_count, t.normal_lap_count, race.total_laps,
                                        race.halfway_lap);
        show_texture(f.lap.billboard, flagger_texture(f.lap.texture_names[which]), race.frame);
    }
    if (f.checkpoint.empty())
        return;
    mark_checkpoints(race, t);
    for (const CheckpointFlagger &c : f.checkpoint) {
        bool waving = false;
        for (int k : c.checkpoints)
            waving |= k >= 0 && k < t.checkpoint_count && k < MAX_TIMING_GATES && bb.marked[k];
        show_texture(c.billboard, flagger_texture(waving ? c.waving_name : c.idle_name),
                     race.frame);
    }
}

// ---------------------------------------------------------------------------
// Drawing

// Keeps the texture of every billboard in step with the name the track gives it
// (particles and the editor change names and add billboards). Flaggers keep what
// update_flaggers chose until their name changes.
static void follow_names()
{
    // Names are compared as pointers, not by contents. Resizing keeps the existing entries and
    // gives new ones a null name and texture 0.
    const std::vector<Billboard> &table = track().billboards;
    size_t n = table.size();
    if (bb.names.size() != n) {
        bb.names.resize(n, nullptr);
        bb.textures.resize(n, 0);
    }
    for (size_t i = 0; i < n; i++) {
        if (bb.names[i] == table[i].texture_name)
            continue;
        bb.names[i] = table[i].texture_name;
        bb.textures[i] = flagger_texture(table[i].texture_name);
    }
}

static void billboard_base(int i, float at[3])
{
    const Billboard &b = track().billboards[i];
    const FlaggerSet &f = track().flaggers;
    // Only the walking flagger's billboard is moved, and only once update_flaggers has placed it
    // this frame.
    if (bb.walking_placed && f.has_walking && i == f.walking.billboard) {
        for (int k = 0; k < 3; k++)
            at[k] = bb.walking_at[k];
        return;
    }
    at[0] = b.x;
    at[1] = b.y;
    at[2] = b.z;
}

int draw_billboards(const double eye[3], const float rotation[9])
{
    bb.list.clear();
    bb.texture_changes = 0;
    follow_names();
    // back is the third column of the rotation. right is its horizontal perpendicular, normalised.
    // When the camera looks straight up or down, flat is 0 and nothing is drawn.
    const double back[3] = {rotation[2], rotation[5], rotation[8]};
    double flat = back[0] * back[0] + back[2] * back[2];
    if (flat <= 0)
        return 0;
    const double right[3] = {back[2] / std::sqrt(flat), 0, -back[0] / std::sqrt(flat)};

    const std::vector<Billboard> &table = track().billboards;
    const int n = (int)table.size();
    bb.keys.resize(n);
    bb.spans.resize(n);
    // Billboards whose key is at or above the eye's key lie at or behind the camera plane and are
    // skipped.
    const uint32_t eye_key =
        billboard_depth_key(back[0] * eye[0] + back[1] * eye[1] + back[2] * eye[2]);
    const int particles_end = track().particle_first + TRACK_PARTICLES;
    for (int i = 0; i < n; i++) {
        const Billboard &b = table[i];
        if (!bb.textures[i] || b.tint[3] == 0)
            continue;
        float at[3];
        billboard_base(i, at);
        // For particles, size_a * size_b is added to the depth, which raises the key and sorts
        // them as nearer.
        double k = i >= track().particle_first && i < particles_end ? b.size_a * b.size_b : 0;
        uint32_t key = billboard_depth_key(back[0] * at[0] + back[1] * at[1] + back[2] * at[2] + k);
        bb.keys[i] = key;
        if (key >= eye_key)
            continue;
        bb.list.push_back(i);
        // The half width is size_a * size_b / 2; the quad's height is size_a.
        double w = b.size_a * b.size_b / 2;
        BillboardSpan &s = bb.spans[i];
        s.texture = bb.textures[i];
        s.left[0] = (float)(at[0] - right[0] * w - eye[0]);
        s.left[1] = (float)(at[2] - right[2] * w - eye[2]);
        s.right[0] = (float)(at[0] + right[0] * w - eye[0]);
        s.right[1] = (float)(at[2] + right[2] * w - eye[2]);
    }
    radix_sort_billboards(&bb.list, bb.keys.data(), &bb.scratch);
    regroup_billboards(&bb.list, bb.spans.data(), settings().billboard_optimize_lookahead);

    // Corners in the order bottom left, bottom right, top right, top left.
    static const float corner_coords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    const size_t quads = bb.list.size();
    // 12 floats per quad are four corners of xyz, and 8 are four corners of uv.
    bb.positions.resize(quads * 12);
    bb.coords.resize(quads * 8);
    bb.tints.resize(quads * 16);
    for (size_t q = 0; q < quads; q++) {
        const Billboard &b = table[bb.list[q]];
        float at[3];
        billboard_base(bb.list[q], at);
        float w = b.size_a * b.size_b / 2, h = b.size_a;
        float rx = (float)right[0] * w, rz = (float)right[2] * w;
        const float sides[4] = {-1, 1, 1, -1}, ups[4] = {0, 0, h, h};
        for (int c = 0; c < 4; c++) {
            float *p = &bb.positions[q * 12 + c * 3];
            p[0] = at[0] + sides[c] * rx;
            p[1] = at[1] + ups[c];
            p[2] = at[2] + sides[c] * rz;
        }
        std::copy(corner_coords, corner_coords + 8, &bb.coords[q * 8]);
        for (int k = 0; k < 4; k++)
            std::copy(b.tint, b.tint + 4, &bb.tints[q * 16 + k * 4]);
    }

    // Culling is off so quads show from either side. Depth writes stay off while drawing, so the
    // blended result depends on draw order, which is why the list is sorted.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    // Without vertex arrays ("--novertexarrays") the same corners go one call each.
    const bool arrays = !startup_options().novertexarrays && quads > 0;
    if (arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, bb.positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, bb.coords.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, bb.tints.data());
    }
    // Each run of quads with one texture is one batch.
    for (size_t first = 0; first < quads;) {
        // Because regrouping brought equal textures together, runs are longer and binds fewer.
        unsigned tid = bb.textures[bb.list[first]];
        size_t end = first + 1;
        while (end < quads && bb.textures[bb.list[end]] == tid)
            end++;
        render_bind_texture(tid);
        bb.texture_changes++;
        if (arrays) {
            // Vertices are packed four per quad, so the run's first vertex is first * 4.
            glDrawArrays(GL_QUADS, (GLint)(first * 4), (GLsizei)((end - first) * 4));
        } else {
            glBegin(GL_QUADS);
            for (size_t v = first * 4; v < end * 4; v++) {
                glColor4ubv(&bb.tints[v * 4]);
                glTexCoord2fv(&bb.coords[v * 2]);
                glVertex3fv(&bb.positions[v * 3]);
            }
            glEnd();
        }
        first = end;
    }
    if (arrays) {
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    // Whatever comes next starts from white rather than the last tint.
    glColor4ub(255, 255, 255, 255);
    // Depth writes and face culling are switched back on, whatever their state was before the
    // call.
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    // Returns the number of quads drawn this frame.
    return (int)bb.list.size();
}

unsigned billboard_texture(int index)
{
    // Returns 0 for an index outside the table.
    return index >= 0 && index < (int)bb.textures.size() ? bb.textures[index] : 0;
}

const std::vector<int> &billboard_draw_list()
{
    return bb.list;
}

int billboard_texture_changes()
{
    return bb.texture_changes;
}

// ---------------------------------------------------------------------------

void billboards_track_loaded()
{
    // Clearing the tables makes follow_names load the texture of every billboard again.
    bb.names.clear();
    bb.textures.clear();
    bb.walking_placed = false;
    follow_names();
    // Every flagger picture is loaded now, so the first change of flag in a race
    // costs nothing.
    const FlaggerSet &f = track().flaggers;
    // Each call loads the picture and logs a missing one once.
    if (f.has_walking)
        for (const char *name : f.walking.texture_names)
            flagger_texture(name);
    if (f.has_lap)
        for (const char *name : f.lap.texture_names)
            flagger_texture(name);
    for (const CheckpointFlagger &c : f.checkpoint) {
        flagger_texture(c.idle_name);
        flagger_texture(c.waving_name);
    }
}

void billboards_track_freed()
{
    // keys and spans are kept, but they are unused until the next draw_billboards call refills
    // them.
    bb.names.clear();
    bb.textures.clear();
    bb.list.clear();
    bb.walking_placed = false;
}
