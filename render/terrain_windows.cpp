// Terrain texture bookkeeping: the windows round the camera and the low-detail
// grid, what to render next and which texture a node is drawn with.
#include "render/terrain_windows.h"

#include <algorithm>

#include "render/terrain_lod.h"

// Toroidal addressing. Example: texture (5, 2) lives in slot 2·4 + 1 = 9, as would (1, 6).
static int slot_of(int tx, int tz)
{
    return (tz & 3) * 4 + (tx & 3);
}

void windows_init(GroundWindows *w, int n, int first_level)
{
    *w = GroundWindows{};
    w->n = n;
    // Example: n = 8 gives 256 entries a side in 4 × 4 low textures of 64. n = 5 gives a single
    // low texture of 32 entries. Low textures start at dirty −1 (never rendered).
    w->low_entries = std::min((int)GROUND_LOW_ENTRIES, 1 << n);
    w->low_side = (1 << n) / w->low_entries;
    w->low.assign((size_t)w->low_side * w->low_side, GroundTexture{{0, 0, 0}, false, -1});
    for (int level = 0; level < GROUND_LEVELS; level++) {
        GroundLevel &l = w->levels[level];
        l.used = level >= first_level && level <= n;
        // Example: n = 5 at level 4 gives a window of 2 textures a side, since only 2 exist.
        l.span = l.used ? std::min(4, 1 << (n - level)) : 0;
    }
}

GroundJob windows_job(const GroundWindows *w, int level, int tx, int tz)
{
    int entries = level == GROUND_LOW_LEVEL ? w->low_entries : 1 << level;
    return GroundJob{level, tx, tz, tx * entries, tz * entries, entries};
}

GroundTexture *windows_texture(GroundWindows *w, const GroundJob &job)
{
    if (job.level == GROUND_LOW_LEVEL)
        return &w->low[(size_t)job.tz * w->low_side + job.tx];
    return &w->levels[job.level].slots[slot_of(job.tx, job.tz)];
}

static bool in_window(const GroundLevel &l, int tx, int tz)
{
    return tx >= l.origin[0] && tx < l.origin[0] + l.span && tz >= l.origin[1] &&
           tz < l.origin[1] + l.span;
}

void windows_follow(GroundWindows *w, int camera_x, int camera_z)
{
    for (int level = 0; level < GROUND_LEVELS; level++) {
        GroundLevel &l = w->levels[level];
        if (!l.used)
            continue;
        int origin[2] = {lod_window_origin(camera_x, level, w->n),
                         lod_window_origin(camera_z, level, w->n)};
        if (l.placed && origin[0] == l.origin[0] && origin[1] == l.origin[1])
            continue;
        // The old window is copied before the origin changes, because in_window must test against
        // where the window was. Slots it covered hold the same textures at the same toroidal slot
        // and are kept. A level's first placement resets every slot.
        GroundLevel old = l;
        l.origin[0] = origin[0];
        l.origin[1] = origin[1];
        for (int tz = origin[1]; tz < origin[1] + l.span; tz++) {
            for (int tx = origin[0]; tx < origin[0] + l.span; tx++) {
                if (old.placed && in_window(old, tx, tz))
                    continue;
                GroundTexture &s = l.slots[slot_of(tx, tz)];
                s.ready = false;
                s.dirty = 0;
            }
        }
        l.placed = true;
    }
}

void windows_unrendered_low(const GroundWindows *w, std::vector<GroundJob> *out)
{
    out->clear();
    for (int tz = 0; tz < w->low_side; tz++)
        for (int tx = 0; tx < w->low_side; tx++)
            if (w->low[(size_t)tz * w->low_side + tx].dirty < 0)
                out->push_back(windows_job(w, GROUND_LOW_LEVEL, tx, tz));
}

bool windows_next_missing(const GroundWindows *w, GroundJob *job)
{
    // Scans coarsest first, so the wider textures that windows_texture_for can fall back to are
    // made before finer ones.
    for (int level = GROUND_LEVELS - 1; level >= 0; level--) {
        const GroundLevel &l = w->levels[level];
        if (!l.used || !l.placed)
            continue;
        for (int tz = l.origin[1]; tz < l.origin[1] + l.span; tz++) {
            for (int tx = l.origin[0]; tx < l.origin[0] + l.span; tx++) {
                if (!l.slots[slot_of(tx, tz)].ready) {
                    *job = windows_job(w, level, tx, tz);
                    return true;
                }
            }
        }
    }
    return false;
}

bool windows_next_dirty(const GroundWindows *w, GroundJob *job)
{
    // The smallest positive modification number wins, which is the oldest change. Ties keep the
    // first texture found, so window levels beat the low grid. Low textures at −1 are never chosen
    // here.
    int best = 0;
    for (int level = 0; level < GROUND_LEVELS; level++) {
        const GroundLevel &l = w->levels[level];
        if (!l.used || !l.placed)
            continue;
        for (int tz = l.origin[1]; tz < l.origin[1] + l.span; tz++) {
            for (int tx = l.origin[0]; tx < l.origin[0] + l.span; tx++) {
                int dirty = l.slots[slot_of(tx, tz)].dirty;
                if (dirty > 0 && (best == 0 || dirty < best)) {
                    best = dirty;
                    *job = windows_job(w, level, tx, tz);
                }
            }
        }
    }
    for (int tz = 0; tz < w->low_side; tz++) {
        for (int tx = 0; tx < w->low_side; tx++) {
            int dirty = w->low[(size_t)tz * w->low_side + tx].dirty;
            if (dirty > 0 && (best == 0 || dirty < best)) {
                best = dirty;
                *job = windows_job(w, GROUND_LOW_LEVEL, tx, tz);
            }
        }
    }
    return best > 0;
}

void windows_done(GroundWindows *w, const GroundJob &job)
{
    GroundTexture *t = windows_texture(w, job);
    t->ready = true;
    t->dirty = 0;
}

// Whether a texture of `entries` a side at (tx, tz) reaches the inclusive cell
// rectangle; its own edge samples count, since its pixels there blend them in.
static bool reaches(int tx, int tz, int entries, int c0, int r0, int c1, int r1)
{
    // A texture spans cells tx·cells to (tx + 1)·cells inclusive, sharing its edge samples.
    // Example: at 1 entry (2 cells), an edit of cell 8 reaches textures 3 and 4.
    int cells = 2 * entries;
    return tx * cells <= c1 && (tx + 1) * cells >= c0 && tz * cells <= r1 && (tz + 1) * cells >= r0;
}

void windows_mark_dirty(GroundWindows *w, int c0, int r0, int c1, int r1, int number)
{
    for (int level = 0; level < GROUND_LEVELS; level++) {
        GroundLevel &l = w->levels[level];
        if (!l.used || !l.placed)
            continue;
        for (int tz = l.origin[1]; tz < l.origin[1] + l.span; tz++) {
            for (int tx = l.origin[0]; tx < l.origin[0] + l.span; tx++) {
                GroundTexture &s = l.slots[slot_of(tx, tz)];
                // Only clean textures take the number, so a texture keeps the number of its first
                // change and its place in windows_next_dirty's order. Low textures at −1 stay
                // unrendered-first.
                if (s.dirty == 0 && reaches(tx, tz, 1 << level, c0, r0, c1, r1))
                    s.dirty = number;
            }
        }
    }
    for (int tz = 0; tz < w->low_side; tz++) {
        for (int tx = 0; tx < w->low_side; tx++) {
            GroundTexture &s = w->low[(size_t)tz * w->low_side + tx];
            if (s.dirty == 0 && reaches(tx, tz, w->low_entries, c0, r0, c1, r1))
                s.dirty = number;
        }
    }
}

GroundJob windows_texture_for(const GroundWindows *w, int depth, int x, int z, int first_level)
{
    int shift = w->n - depth; // the node covers 2^shift entries a side
    // A texture must cover at least the node, so levels start at its own size. Example: n = 8 and
    // depth 5 give shift 3; node x = 10 starts at entry 80, which is texture 5 at level 4.
    for (int level = std::max(shift, first_level); level < GROUND_LEVELS; level++) {
        const GroundLevel &l = w->levels[level];
        if (!l.used || !l.placed)
            continue;
        int tx = (x << shift) >> level, tz = (z << shift) >> level;
        if (in_window(l, tx, tz) && l.slots[slot_of(tx, tz)].ready)
            return windows_job(w, level, tx, tz);
    }
    // With no ready window texture, the low-detail texture holding the node's first entry is used,
    // clamped to the grid.
    int tx = (x << shift) / w->low_entries, tz = (z << shift) / w->low_entries;
    return windows_job(w, GROUND_LOW_LEVEL, std::min(tx, w->low_side - 1),
                       std::min(tz, w->low_side - 1));
}

bool windows_complete(const GroundWindows *w)
{
    GroundJob job;
    if (windows_next_missing(w, &job) || windows_next_dirty(w, &job))
        return false;
    // Catches low textures at −1, which neither windows_next_missing nor windows_next_dirty
    // reports.
    for (const GroundTexture &t : w->low)
        if (t.dirty != 0)
            return false;
    return true;
}
