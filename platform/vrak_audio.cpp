// Audio output: three back-ends behind one table, chosen when the output opens.
//   device     SDL's audio device, fed blocks of R / 64 frames by the software
//              mixer on SDL's audio thread, under the mixer lock;
//   read-back  the same mixer without a device: each call mixes one block for the
//              caller (--record-audio), with no thread and no lock;
//   null       silent: no mixer, every voice operation does nothing.
// The voice operations are the mixer's, wrapped in the back-end's lock.
#include "platform/vrak_local.h"
#include "platform/vrak_mixer.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

enum {
    DEFAULT_BUDGET = 16,
    DEFAULT_RATE = 22050,
    DEFAULT_MIXAHEAD_MS = 125,
    MIN_BUDGET = 1,
    MAX_BUDGET = 1024,
    MIN_RATE = 8000,
    MAX_RATE = 192000,
    MAX_BLOCKS_AHEAD = 32,
    MAX_READBACK_RATE = 1 << 20,
    MAX_READBACK_FRAMES = 1 << 20,
    // Without a block taken for this long (plus the queue's own length), the
    // device is taken to have stalled.
    STALL_US = 1000000,
};

struct AudioBackend {
    const char *name;
    void (*close)(VrakAudio *audio);  // stops output and frees what the back-end opened
    void (*update)(VrakAudio *audio); // once per frame
    void (*lock)(VrakAudio *audio);   // around every voice operation
    void (*unlock)(VrakAudio *audio);
};

struct VrakAudio {
    const AudioBackend *backend;
    bool has_mixer;
    VrakMixer mixer;
    // Device output.
    SDL_AudioDeviceID device;
    std::mutex lock;
    int blocks_ahead;
    size_t handed_out; // bytes of the current block already given to SDL
    std::atomic<bool> thread_began;
    std::atomic<long> blocks_mixed;
    std::atomic<int64_t> last_block_us;
    int64_t last_timeout_us;
    long timeouts;
    long longest_wait_us;
};

// Only one output may be open at a time.
static bool output_open;

// The real monotonic clock: the watchdog and the lock timing must not follow a
// clock that tests wind by hand.
static int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

static void no_lock(VrakAudio *) {}
static void no_update(VrakAudio *) {}

// ---------------------------------------------------------------------------
// Null output

static void null_close(VrakAudio *) {}

static const AudioBackend null_backend = {"null", null_close, no_update, no_lock, no_lock};

// ---------------------------------------------------------------------------
// Read-back output

static void readback_close(VrakAudio *audio)
{
    mixer_release(&audio->mixer);
}

static const AudioBackend readback_backend = {"read-back", readback_close, no_update, no_lock,
                                              no_lock};

// ---------------------------------------------------------------------------
// Device output

// Voice operations come from the main thread; only the wait they sometimes have
// while the audio thread mixes a block is timed.
static void device_lock(VrakAudio *audio)
{
    if (audio->lock.try_lock())
        return;
    int64_t start = now_us();
    audio->lock.lock();
    long waited = (long)(now_us() - start);
    audio->longest_wait_us = std::max(audio->longest_wait_us, waited);
}

static void device_unlock(VrakAudio *audio)
{
    audio->lock.unlock();
}

// SDL's audio thread asks for bytes; they are handed out of whole blocks of R / 64
// frames, each mixed under the mixer lock. The request is normally the whole
// device buffer (the mix-ahead), so it takes several blocks.
static void SDLCALL device_callback(void *user, Uint8 *stream, int len)
{
    VrakAudio *audio = (VrakAudio *)user;
    if (!audio->thread_began.exchange(true))
        vrak_log("Audio thread begin\n");
    VrakMixer &m = audio->mixer;
    size_t block_bytes = m.out.size();
    while (len > 0) {
        if (audio->handed_out == block_bytes) {
            {
                std::lock_guard<std::mutex> guard(audio->lock);
                mixer_mix(&m);
            }
            // Only this thread mixes, so the finished block can be read unlocked.
            audio->handed_out = 0;
            audio->blocks_mixed++;
        }
        size_t n = std::min((size_t)len, block_bytes - audio->handed_out);
        memcpy(stream, m.out.data() + audio->handed_out, n);
        audio->handed_out += n;
        stream += n;
        len -= (int)n;
    }
    audio->last_block_us = now_us();
}

// A device that stops asking for blocks plays nothing: say so about once a second
// while it lasts.
static void device_update(VrakAudio *audio)
{
    int64_t now = now_us();
    int64_t queued_us = (int64_t)audio->blocks_ahead * 1000000 / 64;
    if (now - audio->last_block_us <= STALL_US + queued_us ||
        now - audio->last_timeout_us < STALL_US)
        return;
    audio->last_timeout_us = now;
    audio->timeouts++;
    vrak_log("Audio thread: Timeout on fragment %ld\n", audio->blocks_mixed.load());
}

static void quit_audio_subsystem()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    vrak_sdl_quit_if_unused();
}

static void device_close(VrakAudio *audio)
{
    // Returns once SDL's audio thread has ended.
    SDL_CloseAudioDevice(audio->device);
    if (audio->thread_began)
        vrak_log("Audio thread end\n");
    vrak_log("Audio: %ld blocks mixed, longest wait for the mixer lock %ld us\n",
             audio->blocks_mixed.load(), audio->longest_wait_us);
    quit_audio_subsystem();
    mixer_release(&audio->mixer);
}

static const AudioBackend device_backend = {"device", device_close, device_update, device_lock,
                                            device_unlock};

// An integer option kept within [low, high]; a value outside is logged.
static int bounded_option(const char *name, int default_value, int low, int high)
{
    int value = vrak_option_int(name, default_value);
    int used = std::clamp(value, low, high);
    if (used != value)
        vrak_log("%s %d out of range: using %d\n", name, value, used);
    return used;
}

// Blocks of 1/64 s queued ahead of the one playing: mix-ahead x 64 / 1000, 1..32.
static int blocks_ahead_option()
{
    int ms = vrak_option_int("sound-mixahead", DEFAULT_MIXAHEAD_MS);
    int64_t blocks = (int64_t)ms * 64 / 1000;
    int used = (int)std::clamp<int64_t>(blocks, 1, MAX_BLOCKS_AHEAD);
    if (used != blocks)
        vrak_log("sound-mixahead %d out of range: using %d\n", ms, used * 1000 / 64);
    return used;
}

static int budget_option()
{
    return bounded_option("sound-channels", DEFAULT_BUDGET, MIN_BUDGET, MAX_BUDGET);
}

// ALSA's complaints (no card, no configuration for it) go straight to standard
// error, eight lines on a machine without a sound card, while SDL looks for a
// device. ALSA's error handler takes them instead: the first is kept for the one
// line the game says about it. The library is loaded by name, as SDL loads it, so
// the game neither links nor needs ALSA.
static char alsa_first_error[256];

static void alsa_error(const char *file, int line, const char *function, int err,
                       const char *format, ...)
{
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    if (alsa_first_error[0] || !format)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(alsa_first_error, sizeof alsa_first_error, format, args);
    va_end(args);
}

static void quiet_alsa()
{
    static bool tried;
    if (tried)
        return;
    tried = true;
    // Kept loaded for good: ALSA calls the handler for as long as SDL uses it.
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NODELETE);
    if (!lib)
        return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    auto set_handler = (int (*)(Handler))dlsym(lib, "snd_lib_error_set_handler");
    if (set_handler)
        set_handler(alsa_error);
}

// Why the device could not be used, in a player's words, for the one line on
// standard error.
static std::string device_failure;

static void note_failure(const char *what)
{
    // SDL's error says which system failed and how; ALSA's first complaint is
    // kept for when SDL has none (it may name an unexpanded "$CARD").
    const char *sdl = SDL_GetError();
    device_failure = what;
    if (sdl && *sdl)
        device_failure += std::string(" (") + sdl + ")";
    else if (alsa_first_error[0])
        device_failure += std::string(" (ALSA: ") + alsa_first_error + ")";
}

// The device output, or null (the cause logged) when there is no usable device.
static VrakAudio *open_device()
{
    vrak_log("Opening waveOut audio...\n");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        vrak_log("No audio device\n");
        vrak_log("SDL: %.900s\n", SDL_GetError());
        note_failure("no sound system was found");
        return nullptr;
    }
    char *device_name = nullptr;
    SDL_AudioSpec preferred{};
    bool known = SDL_GetDefaultAudioInfo(&device_name, &preferred, 0) == 0;
    const char *driver = SDL_GetCurrentAudioDriver();
    vrak_log("Found a %.200s (%.60s)\n", device_name ? device_name : "default device",
             driver ? driver : "?");
    SDL_free(device_name);

    int rate = bounded_option("sound-rate", DEFAULT_RATE, MIN_RATE, MAX_RATE);
    int budget = budget_option();
    int blocks_ahead = blocks_ahead_option();
    bool stereo = !known || preferred.channels != 1;
    int frames = rate / 64;
    vrak_log("Waveout rate: %d\n", rate);
    vrak_log("Waveout channels: %d\n", budget);
    vrak_log("Waveout mixahead: %d\n", blocks_ahead * 1000 / 64);

    VrakAudio *audio = new VrakAudio{};
    audio->backend = &device_backend;
    audio->has_mixer = true;
    audio->blocks_ahead = blocks_ahead;
    mixer_init(&audio->mixer, rate, frames, budget, stereo);
    audio->handed_out = audio->mixer.out.size();
    audio->last_block_us = now_us();

    // The device buffer holds the blocks queued ahead; SDL converts from unsigned
    // 8-bit at our rate to whatever the hardware takes.
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = stereo ? 2 : 1;
    want.samples = (Uint16)std::min(frames * blocks_ahead, 65535);
    want.callback = device_callback;
    want.userdata = audio;
    SDL_AudioSpec have{};
    audio->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio->device == 0) {
        vrak_log("Can't open waveOut\n");
        vrak_log("SDL: %.900s\n", SDL_GetError());
        note_failure(alsa_first_error[0] ? "no sound card was found"
                                         : "no sound device could be opened");
        mixer_release(&audio->mixer);
        delete audio;
        quit_audio_subsystem();
        return nullptr;
    }
    SDL_PauseAudioDevice(audio->device, 0);
    vrak_log("Audio opened!\n");
    return audio;
}

// ---------------------------------------------------------------------------
// Opening and closing

static VrakAudio *open_null(const char *why)
{
    VrakAudio *audio = new VrakAudio{};
    audio->backend = &null_backend;
    vrak_log("Audio output: silent (%.200s)\n", why ? why : "no reason given");
    output_open = true;
    return audio;
}

static bool refuse_second()
{
    if (!output_open)
        return false;
    vrak_log("Audio already open\n");
    return true;
}

VrakAudio *vrak_audio_open(GameWindow *window)
{
    (void)window; // SDL's audio needs no window
    if (refuse_second())
        return nullptr;
    if (!vrak_option_bool("waveout", 1))
        return open_null("the software mixer is turned off");
    VrakAudio *audio = open_device();
    if (!audio) {
        // The one thing a player at a terminal hears of it.
        fprintf(stderr, "Ruttmoor: playing without sound: %.400s\n", device_failure.c_str());
        return open_null("no usable audio device");
    }
    output_open = true;
    return audio;
}

VrakAudio *vrak_audio_open_readback(GameWindow *window, int rate, int frames_per_block)
{
    (void)window;
    if (refuse_second())
        return nullptr;
    if (rate <= 0 || rate > MAX_READBACK_RATE || frames_per_block <= 0 ||
        frames_per_block > MAX_READBACK_FRAMES)
        return nullptr;
    vrak_log("Opening readback audio...\n");
    VrakAudio *audio = new VrakAudio{};
    audio->backend = &readback_backend;
    audio->has_mixer = true;
    mixer_init(&audio->mixer, rate, frames_per_block, budget_option(), true);
    vrak_log("Audio opened!\n");
    output_open = true;
    return audio;
}

VrakAudio *vrak_audio_open_silent(const char *why)
{
    if (refuse_second())
        return nullptr;
    return open_null(why);
}

void vrak_audio_close(VrakAudio *audio)
{
    if (!audio) {
        vrak_log("Can't close audio, not open\n");
        return;
    }
    vrak_log("Closing audio\n");
    audio->backend->close(audio);
    delete audio;
    output_open = false;
}

void vrak_audio_update(VrakAudio *audio)
{
    if (audio)
        audio->backend->update(audio);
}

const unsigned char *vrak_audio_read_back(VrakAudio *audio, int *bytes)
{
    if (bytes)
        *bytes = 0;
    if (!audio || audio->backend != &readback_backend)
        return nullptr;
    mixer_mix(&audio->mixer);
    audio->blocks_mixed++;
    if (bytes)
        *bytes = (int)audio->mixer.out.size();
    return audio->mixer.out.data();
}

int vrak_audio_rate(const VrakAudio *audio)
{
    return audio && audio->has_mixer ? audio->mixer.rate : 0;
}

VrakAudioStats vrak_audio_stats(VrakAudio *audio)
{
    VrakAudioStats stats{};
    if (!audio)
        return stats;
    stats.blocks_mixed = audio->blocks_mixed.load();
    stats.timeouts = audio->timeouts;
    audio->backend->lock(audio);
    stats.longest_lock_wait_us = audio->longest_wait_us;
    audio->backend->unlock(audio);
    return stats;
}

// ---------------------------------------------------------------------------
// Voice operations: the mixer's, under the output's lock.

// Holds the lock of the voice's output for one operation; false for a null voice
// or one whose output has closed.
class VoiceLock
{
  public:
    explicit VoiceLock(VrakSound *sound) : audio(sound ? sound->audio : nullptr)
    {
        if (audio)
            audio->backend->lock(audio);
    }
    ~VoiceLock()
    {
        if (audio)
            audio->backend->unlock(audio);
    }
    VoiceLock(const VoiceLock &) = delete;
    VoiceLock &operator=(const VoiceLock &) = delete;
    explicit operator bool() const { return audio != nullptr; }

  private:
    VrakAudio *audio;
};

VrakSound *vrak_sound_create(VrakAudio *audio, const unsigned char *data, int length, int rate)
{
    if (!audio || !audio->has_mixer)
        return nullptr;
    audio->backend->lock(audio);
    VrakSound *sound = mixer_create(&audio->mixer, data, length, rate);
    if (sound)
        sound->audio = audio;
    audio->backend->unlock(audio);
    return sound;
}

VrakSound *vrak_sound_clone(VrakSound *sound)
{
    VoiceLock held(sound);
    return held ? mixer_clone(sound) : nullptr;
}

void vrak_sound_free(VrakSound *sound)
{
    if (!sound)
        return;
    VrakAudio *audio = sound->audio;
    if (audio)
        audio->backend->lock(audio);
    mixer_free(sound);
    if (audio)
        audio->backend->unlock(audio);
}

void vrak_sound_play(VrakSound *sound)
{
    if (VoiceLock held{sound})
        mixer_play(sound);
}

void vrak_sound_stop(VrakSound *sound)
{
    if (VoiceLock held{sound})
        mixer_stop(sound);
}

void vrak_sound_set_rate(VrakSound *sound, int rate)
{
    if (VoiceLock held{sound})
        mixer_set_rate(sound, rate);
}

void vrak_sound_set_volume(VrakSound *sound, int volume)
{
    if (VoiceLock held{sound})
        mixer_set_volume(sound, volume);
}

void vrak_sound_set_pan(VrakSound *sound, int pan)
{
    if (VoiceLock held{sound})
        mixer_set_pan(sound, pan);
}

void vrak_sound_set_loop(VrakSound *sound, bool loop)
{
    if (VoiceLock held{sound})
        mixer_set_loop(sound, loop);
}

int vrak_sound_position(VrakSound *sound)
{
    if (VoiceLock held{sound})
        return mixer_position(sound);
    return 0;
}

void vrak_sound_write(VrakSound *sound, const unsigned char *data, int length, int position)
{
    if (VoiceLock held{sound})
        mixer_write(sound, data, length, position);
}
