// audio-soak: runs the device audio output for a while under the load the engine
// sounds put on it, and reports whether the device kept taking blocks and how long
// the main thread ever waited for the mixer lock.
//
//   audio-soak [--seconds S] [--voices N] [--fps F]
//
// Every frame (F per second, default 60) each of the N looping voices (default 20)
// gets a new rate, volume and pan, its play position is read, and one frame's worth
// of fresh samples is written just ahead of it, as the engine sound does. Pick the
// device with SDL_AUDIODRIVER (for example "disk", with SDL_DISKAUDIOFILE naming the
// file it writes). Prints one line of figures; exits 1 when the device stalled.
#include "platform/vrak.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static bool read_number(int argc, char **argv, int *i, const char *name, double *value)
{
    if (strcmp(argv[*i], name) != 0 || *i + 1 >= argc)
        return false;
    char *end = nullptr;
    double v = strtod(argv[*i + 1], &end);
    if (end == argv[*i + 1] || *end || !(v > 0) || v > 1e6) {
        fprintf(stderr, "Bad arg for %s\n", name);
        exit(2);
    }
    *value = v;
    *i += 1;
    return true;
}

int main(int argc, char **argv)
{
    double seconds = 30, voices = 20, fps = 60;
    for (int i = 1; i < argc; i++) {
        if (read_number(argc, argv, &i, "--seconds", &seconds) ||
            read_number(argc, argv, &i, "--voices", &voices) ||
            read_number(argc, argv, &i, "--fps", &fps))
            continue;
        fprintf(stderr, "usage: audio-soak [--seconds S] [--voices N] [--fps F]\n");
        return 2;
    }
    VrakAudio *audio = vrak_audio_open(nullptr);
    int rate = vrak_audio_rate(audio);
    if (!audio || rate == 0) {
        fprintf(stderr, "No audio device\n");
        return 1;
    }
    // Two seconds of a slow wave per voice, at the output rate.
    std::vector<unsigned char> wave((size_t)rate * 2);
    for (size_t k = 0; k < wave.size(); k++)
        wave[k] = (unsigned char)(128 + 60 * std::sin((double)k * 0.05));
    std::vector<VrakSound *> sounds;
    for (int v = 0; v < (int)voices; v++) {
        VrakSound *s = vrak_sound_create(audio, wave.data(), (int)wave.size(), 0);
        vrak_sound_set_loop(s, true);
        vrak_sound_play(s);
        sounds.push_back(s);
    }
    int frame_bytes = (int)(rate / fps) + 1;
    std::vector<unsigned char> fresh((size_t)frame_bytes);
    long frames = (long)(seconds * fps);
    VrakTime start = vrak_clock();
    for (long f = 0; f < frames; f++) {
        for (size_t v = 0; v < sounds.size(); v++) {
            VrakSound *s = sounds[v];
            double phase = (double)f / fps + (double)v;
            vrak_sound_set_rate(s, (int)(rate * (1.0 + 0.5 * std::sin(phase))));
            vrak_sound_set_volume(s, (int)(16000 + 16000 * std::sin(phase * 0.7)));
            vrak_sound_set_pan(s, (int)(30000 * std::sin(phase * 0.3)));
            for (int k = 0; k < frame_bytes; k++)
                fresh[(size_t)k] =
                    (unsigned char)(128 + 50 * std::sin((f * frame_bytes + k) * 0.07));
            int at = vrak_sound_position(s) + rate / 10;
            vrak_sound_write(s, fresh.data(), frame_bytes, at);
        }
        vrak_audio_update(audio);
        // Paced against the start, so a late frame does not push the rest back.
        double due = vrak_time_to_seconds(start) + (double)(f + 1) / fps;
        double wait = due - vrak_time_to_seconds(vrak_clock());
        if (wait > 0)
            vrak_sleep(0, (long)(wait * 1e6));
    }
    double ran = vrak_time_to_seconds(vrak_clock()) - vrak_time_to_seconds(start);
    VrakAudioStats stats = vrak_audio_stats(audio);
    for (VrakSound *s : sounds)
        vrak_sound_free(s);
    vrak_audio_close(audio);
    printf("seconds %.1f voices %d blocks %ld (%.1f per second) timeouts %ld "
           "longest lock wait %ld us\n",
           ran, (int)voices, stats.blocks_mixed, stats.blocks_mixed / ran, stats.timeouts,
           stats.longest_lock_wait_us);
    return stats.timeouts == 0 ? 0 : 1;
}
