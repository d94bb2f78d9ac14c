// --record-audio for ride and race: the engines heard from the followed rider's
// seat, through the game's own engine sound and read-back mixer, exactly as the
// game's --record-audio does: the engine sounds are topped up once per drawn frame
// (60 a second here) with the main loop's levels at the default settings (the
// followed rider at full volume, the others at the competitors' level, riders
// absent from a replay silent), and every tick appends the mixed block of 690 stereo frames at
// 88320 a second. An optional tick log gives the followed engine's speed and torque
// of every tick and its firing rate (engine cycles per second), to compare the
// recording with. A track camera may listen instead of the seat: it stands still
// and turns to the followed rider, as the game's track cameras do.
#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "platform/vrak.h"
#include "sim/racer.h"
#include "sound/engine_feed.h"
#include "sound/engine_sound.h"
#include "tools/sim_tool.h"
#include "track/track.h"

namespace
{

constexpr double FRAME_SECONDS = 1.0 / 60;
// The game's lowest first-person eye; the levels are the settings' defaults, as the
// headless tool reads no configuration.
constexpr double EYE_HEIGHT = 0;

struct {
    VrakAudio *audio;
    FILE *out;
    FILE *ticks;
    double next_frame;
    int camera; // -1: the seat
} rec;

// The track camera's ear: still, its right axis level and square to the rider.
SoundListener camera_listener(int camera, const Racer *heard)
{
    const TrackCamera &c = track().cameras[(size_t)camera];
    SoundListener l = {{c.x, c.y, c.z}, {0, 0, 0}, {1, 0, 0}};
    if (const dReal *p =
            heard->bodies[BODY_FRAME] ? dBodyGetPosition(heard->bodies[BODY_FRAME]) : nullptr) {
        // Looking along (dx, dz), the right is (-dz, dx) with y up and z to the rear.
        double dx = p[0] - c.x, dz = p[2] - c.z, d = sqrt(dx * dx + dz * dz);
        if (d > 1e-3) {
            l.right[0] = -dz / d;
            l.right[2] = dx / d;
        }
    }
    return l;
}

} // namespace

bool sim_audio_open(const char *path, const char *tick_log, int camera)
{
    if (camera >= track_camera_count()) {
        fprintf(stderr, "The track has %d cameras: no camera %d\n", track_camera_count(), camera);
        return false;
    }
    rec.out = fopen(path, "wb");
    if (!rec.out) {
        fprintf(stderr, "Can't write '%.900s'\n", path);
        return false;
    }
    if (tick_log) {
        rec.ticks = fopen(tick_log, "w");
        if (!rec.ticks) {
            fprintf(stderr, "Can't write '%.900s'\n", tick_log);
            return false;
        }
        fputs("t,rpm,torque,firing_hz\n", rec.ticks);
    }
    rec.audio = vrak_audio_open_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_BLOCK);
    engine_sound_init(rec.audio);
    rec.next_frame = 0;
    rec.camera = camera;
    return true;
}

void sim_audio_tick(int tick, const Racer *const *racers, int count, int followed,
                    bool (*absent)(int slot))
{
    if (!rec.audio)
        return;
    double now = tick * (1.0 / 128);
    const Racer *heard = followed >= 0 && followed < count ? racers[followed] : nullptr;
    if (now >= rec.next_frame - 1e-9) {
        rec.next_frame += FRAME_SECONDS;
        if (heard)
            engine_sound_set_listener(rec.camera >= 0 ? camera_listener(rec.camera, heard)
                                                      : rider_listener(heard, EYE_HEIGHT));
        for (int slot = 0; slot < count; slot++) {
            if (!racers[slot])
                continue;
            EngineFeed feed = engine_feed(racers[slot]);
            feed.volume = absent && absent(slot) ? 0 : DEFAULT_VOLUME * 0.1;
            if (slot != followed)
                feed.volume *= DEFAULT_COMPETITOR_VOLUME * 0.1;
            update_engine_sound(slot, feed);
        }
    }
    if (rec.ticks && heard) {
        EngineFeed feed = engine_feed(heard);
        const EngineSound *s = engine_sound(followed);
        double per_rev = s ? s->params.cycles_per_rev : 0;
        fprintf(rec.ticks, "%.6f,%.1f,%.3f,%.3f\n", now, feed.rpm, feed.torque,
                feed.rpm * per_rev / 60);
    }
}

void sim_audio_after_tick()
{
    if (!rec.audio)
        return;
    int bytes = 0;
    const unsigned char *block = vrak_audio_read_back(rec.audio, &bytes);
    if (block && bytes > 0)
        fwrite(block, 1, (size_t)bytes, rec.out);
}

bool sim_audio_close()
{
    bool ok = true;
    free_all_engine_sounds();
    engine_sound_init(nullptr);
    if (rec.audio)
        vrak_audio_close(rec.audio);
    if (rec.out)
        ok = fclose(rec.out) == 0;
    if (rec.ticks)
        ok = fclose(rec.ticks) == 0 && ok;
    rec = {};
    return ok;
}
