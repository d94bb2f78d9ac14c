// VRAK: the platform layer. Everything the game needs from the operating system
// (window and GL context, clock and sleep, the time-ordered input queue, key names,
// the log file and option string, folders, signals) goes through these functions.
// The game includes this header and never SDL or POSIX headers directly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Clock and sleep

// A clock reading: seconds and microseconds since the program started.
struct VrakTime {
    long seconds;
    long micros;
};

VrakTime vrak_clock();
// Returns no earlier than the given time has passed; accurate to about 1 ms.
void vrak_sleep(long seconds, long micros);
double vrak_time_to_seconds(VrakTime t);
VrakTime vrak_seconds_to_time(double s);

// Tests replace the clock and sleep so that frame pacing can be driven by hand.
// Passing null restores the real ones (and ends an unpaced run's clock).
typedef VrakTime (*VrakClockFn)();
typedef void (*VrakSleepFn)(long seconds, long micros);
void vrak_set_clock_hooks(VrakClockFn clock, VrakSleepFn sleep);

// Unpaced runs (a window opened with an input script, or with the option
// "[unpaced:yes]"): from now on, for the rest of the process, the clock stands still
// but for sleeps, and a sleep moves it on by the time asked for without waiting. A
// loop that paces each frame to a fixed step by sleeping then runs one step a frame
// at the speed of its drawing, the same on any machine. Events are dated at the
// pump that reads them.
void vrak_clock_go_unpaced();
bool vrak_clock_unpaced();

// ---------------------------------------------------------------------------
// Log and options

// printf-style; a message beginning with "VRAK_LOGFILE=" on the first call
// configures the log file, one beginning with 0x13 is a control message
// ("\x13" "FLUSH", "\x13" "NOFLUSH"); a null format closes the log.
void vrak_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vrak_vlog(const char *format, va_list args);
// Logs "Error: %s\n" and remembers the text for vrak_last_error.
void vrak_error(const char *text);
const char *vrak_last_error();

int vrak_option_bool(const char *name, int default_value);
int vrak_option_int(const char *name, int default_value);

// Tests only: forget the log's state (closing any open file) and the cached option
// string, so the next call initialises again from the environment.
void vrak_log_reset();

// ---------------------------------------------------------------------------
// Input events

enum {
    VRAK_KEY_BASE = 0x1000, // + 9-bit set-1 scan code (0x100 marks extended keys)
    VRAK_MOUSE_LEFT = 0x2000,
    VRAK_MOUSE_MIDDLE = 0x2001,
    VRAK_MOUSE_RIGHT = 0x2002,
    VRAK_CLOSE = 0xDEAD, // the window's close button
    // A button of an input device: its id (a 15-bit number x 65536) + the button.
    VRAK_EVENT_QUEUE_SIZE = 256,
};

struct VrakEvent {
    int code;
    bool pressed;
    VrakTime time;
};

struct GameWindow;

// Inserts an event in time order; false (event dropped) when the queue is full.
bool vrak_post_event(int code, bool pressed, VrakTime time);
// The oldest event not later than the deadline. Both calls first pump the window
// system's messages when a window is given.
bool vrak_next_event(GameWindow *window, VrakTime deadline, VrakEvent *out);
bool vrak_poll_event(GameWindow *window, VrakEvent *out);
void vrak_clear_events();

// ---------------------------------------------------------------------------
// Window and OpenGL context

enum {
    VRAK_FULL_SCREEN = 0x200, // flag for vrak_open_gl_window; the low byte is colour bits
};

struct VrakVideoMode {
    int width;
    int height;
    int bits;
};

// Width or height 0 means the desktop's size. Null on failure (the cause is logged).
GameWindow *vrak_open_gl_window(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits);
void vrak_close_gl_window(GameWindow *window);
// Why the last vrak_open_gl_window failed, the layer's error followed by the window
// system's reason, for the person starting the game; empty when it did not fail.
const char *vrak_window_failure();
// False when nothing can be drawn now (minimised, suspended, no context).
bool vrak_begin_frame(GameWindow *window, int *width, int *height);
bool vrak_end_frame(GameWindow *window);
// Full screen at the listed mode that fits width x height (0 x 0: the desktop's),
// or a window of that client size. The game keeps running: the GL context and all
// it holds survive the switch.
void vrak_set_display(GameWindow *window, int width, int height, bool full_screen);
bool vrak_is_full_screen(const GameWindow *window);
// True while nothing can be drawn: minimised (a full-screen window is minimised
// when it loses the focus), hidden, or in a display switch.
bool vrak_window_suspended(const GameWindow *window);
// The current client size, kept up to date from the window system's size changes.
bool vrak_window_size(const GameWindow *window, int *width, int *height);
// The pointer over the window: shown or hidden, and kept inside the window or free.
void vrak_show_cursor(GameWindow *window, bool show);
void vrak_clip_cursor(GameWindow *window, bool clip);
// The desktop's mode first, then the other modes; ends with an all-zero entry.
const VrakVideoMode *vrak_video_modes();

// An OpenGL entry point of the current context by name (extension functions are
// fetched this way); null when the driver has none.
void *vrak_gl_proc_address(const char *name);

// A modal message box; the text also goes to standard error.
void vrak_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Key names

// 0 when the name names no key (a pad's button names no key while the pad is out).
int vrak_key_code(GameWindow *window, const char *name);
// Whether the name has the form of a pad's button ("DEVICE.key[N]" or "DEVICE button
// N"), plugged in or not: such a binding waits for its pad.
bool vrak_names_device_button(const char *name);
// The name of a key code into buf; false (buf empty) when the code has no name.
bool vrak_key_name(GameWindow *window, int code, char *buf, size_t size);
void vrak_alias(const char *name, const char *replacement);

// Axes, opened by name ("DEVICE.axis[N]" or "DEVICE axis N", or an alias such as
// "cursor-x" or "joystick-a-lefttrigger"): the pointer in the window ("cursor"),
// and the axes of game controllers, -32767..32767 (triggers 0 at rest). Opaque;
// null when no plugged-in device has the axis. An open axis of a pad that is then
// pulled out reads 0 and is not connected until the pad comes back. Close every
// axis before the window it was opened on.
struct VrakAxis;
VrakAxis *vrak_axis_open(GameWindow *window, const char *name);
int vrak_axis_read(VrakAxis *axis);
bool vrak_axis_connected(const VrakAxis *axis);
void vrak_axis_close(VrakAxis *axis);
// "DEVICE axis N" for every axis of every plugged-in controller, in roll-call
// order: what a binding capture watches.
std::vector<std::string> vrak_axis_names(GameWindow *window);

// Game controllers come and go while the game runs. The generation counts every
// arrival and departure, so the game knows when to resolve bindings that named an
// absent pad; each also leaves a line for the player (taken one at a time).
int vrak_device_generation();
bool vrak_device_notice(char *buf, size_t size);
// What a pad button event means on a game controller, by the controller's own
// layout: "a", "b", "x", "y", "back", "start", "dpup", "dpdown", "dpleft",
// "dpright", "leftshoulder", ...; a joystick without a layout gives "a" and "b" for
// its first two buttons and the d-pad names for its first hat. Null for anything
// else (keys, the mouse, other buttons). Lets the menus be worked from a pad alone.
const char *vrak_pad_button_role(int code);
// Rumbles every plugged-in pad that can, strengths 0..1 for the low and high
// frequency motors; returns how many did.
int vrak_rumble(GameWindow *window, float low, float high, int milliseconds);

// ---------------------------------------------------------------------------
// Audio output
//
// One output is open at a time: the device (SDL's audio device fed by the software
// mixer on SDL's audio thread), the read-back mixer (no device: the caller takes
// each mixed block, as --record-audio does), or the null output (silent; every
// voice operation does nothing). Samples are unsigned 8-bit mono, 128 = silence,
// stored at the output rate.
//
// Voices (VrakSound) are what the game plays:
//   vrak_sound_create   a new voice with its own copy of the data; rate 0 keeps the
//                       bytes as they are (they are already at the output rate), any
//                       other rate converts them to the output rate by nearest sample.
//                       Stopped, loop off, rate = the output rate, volume 32767,
//                       pan 0 (centre). Null from the null output or on bad input.
//   vrak_sound_clone    a stopped voice sharing the same data (writes show in both).
//   vrak_sound_free     stops and releases the voice (the data goes with the last).
//   vrak_sound_play     starts, or restarts from the beginning if playing.
//   vrak_sound_stop     stops at the end of the block being mixed.
//   vrak_sound_set_rate    playback speed in Hz, relative to vrak_audio_rate(): the
//                          output rate plays the data at its natural speed.
//   vrak_sound_set_volume  0..32767 (clamped); takes effect at the next crossing of
//                          the midpoint, so it never clicks.
//   vrak_sound_set_pan     -32768 (left) .. 32767 (right), clamped; ignored in mono.
//   vrak_sound_set_loop    loop at the end of the data, or stop there.
//   vrak_sound_position    byte offset of the play position in the data; 0 when not
//                          playing or just (re)started.
//   vrak_sound_write       copies bytes into the data at a byte position, wrapping
//                          round the end (the data is a ring); never changes the
//                          length. Writing more than the length keeps only the last
//                          bytes, placed where they would have gone.
// Every voice operation accepts null and then does nothing (position gives 0), so
// a game running silent needs no checks. With the device output the operations
// take the mixer lock, which the audio thread holds while it mixes one block.
// Free every voice before closing the output; a voice left over is only detached
// (operations on it do nothing) and must still be freed.

struct VrakAudio;
struct VrakSound;

// The device output, or the null one when no device can be opened (the cause is
// logged once). Null only when an output is already open. Reads the options
// "sound-channels" (voice budget, default 16), "sound-rate" (default 22050) and
// "sound-mixahead" (milliseconds queued ahead, default 125).
VrakAudio *vrak_audio_open(GameWindow *window);
// The read-back mixer at the given rate and block size (stereo). Null when an
// output is already open or the values are unusable.
VrakAudio *vrak_audio_open_readback(GameWindow *window, int rate, int frames_per_block);
// The null output, logging why the game is silent. Null when an output is open.
VrakAudio *vrak_audio_open_silent(const char *why);
void vrak_audio_close(VrakAudio *audio);
// Called once per frame: notices a device that stopped taking blocks.
void vrak_audio_update(VrakAudio *audio);
// Read-back output only: mixes one block and returns it (2 x frames bytes, unsigned
// 8-bit, left/right interleaved); null for the other outputs.
const unsigned char *vrak_audio_read_back(VrakAudio *audio, int *bytes);
// The output rate in frames per second (0 for the null output).
int vrak_audio_rate(const VrakAudio *audio);

struct VrakAudioStats {
    long blocks_mixed;         // by the audio thread or read-back calls
    long timeouts;             // "Timeout on fragment" lines logged
    long longest_lock_wait_us; // longest wait of a voice operation for the mixer lock
};
VrakAudioStats vrak_audio_stats(VrakAudio *audio);

VrakSound *vrak_sound_create(VrakAudio *audio, const unsigned char *data, int length, int rate);
VrakSound *vrak_sound_clone(VrakSound *sound);
void vrak_sound_free(VrakSound *sound);
void vrak_sound_play(VrakSound *sound);
void vrak_sound_stop(VrakSound *sound);
void vrak_sound_set_rate(VrakSound *sound, int rate);
void vrak_sound_set_volume(VrakSound *sound, int volume);
void vrak_sound_set_pan(VrakSound *sound, int pan);
void vrak_sound_set_loop(VrakSound *sound, bool loop);
int vrak_sound_position(VrakSound *sound);
void vrak_sound_write(VrakSound *sound, const unsigned char *data, int length, int position);

// ---------------------------------------------------------------------------
// Folders, processes, machine

// The user's local data folder ($XDG_DATA_HOME, else ~/.local/share), no trailing "/".
bool vrak_user_data_dir(std::string *out);
// The folder holding the running executable, no trailing "/".
bool vrak_exe_dir(std::string *out);
// Shows a folder in the desktop's file browser.
bool vrak_open_folder(const char *path);
// Total physical memory in bytes, 0 when unknown.
uint64_t vrak_physical_memory();
bool vrak_cpu_has_mmx();
// SIGINT and SIGTERM call this function (from the signal handler: it must only
// set a flag).
void vrak_on_quit_signal(void (*handler)());

// ---------------------------------------------------------------------------
// UDP sockets
//
// A socket is a small integer handle, -1 = none, and never blocks: a receive with
// nothing waiting returns -1 at once. After every call vrak_net_error() tells how
// it went: null when it succeeded, found nothing waiting or was interrupted (the
// caller simply tries again next frame), else the name of the error constant
// ("ECONNREFUSED", "EMSGSIZE"; name lookups give "EAI_NONAME", "EAI_AGAIN", ...).

enum {
    VRAK_IPV4 = 4,
    VRAK_IPV6 = 6,
    VRAK_ADDRESS_TEXT = 64, // room for any address as vrak_address_text writes it
};

// A host and port. A plain record: compare with vrak_address_equal.
struct VrakAddress {
    int family;           // VRAK_IPV4, VRAK_IPV6; 0 = no address
    int port;             // 0..65535
    unsigned char ip[16]; // network byte order; IPv4 uses the first four bytes
};

// Fills an address from "host:port" or "host" (then the port is default_port). The
// text is split at its last ':' when what follows is a decimal number, which must be
// a port 1..65535 ("EINVAL" otherwise); IPv6 literals are written "[::1]:19800", or
// bare ("::1") with the default port. A name gives its first IPv4 address, or its
// first IPv6 address when it has none. False when the host does not resolve. A name
// (not a numeric address) may wait for the name server.
bool vrak_resolve(VrakAddress *out, const char *text, int default_port);
// Writes "127.0.0.1:19800" or "[::1]:19800" (at most VRAK_ADDRESS_TEXT bytes).
void vrak_address_text(const VrakAddress *address, char *buf, size_t size);
bool vrak_address_equal(const VrakAddress *a, const VrakAddress *b);
// The loopback address of a family (127.0.0.1, or ::1 for VRAK_IPV6) with a port:
// where tests and the test tools talk to a server on this machine.
VrakAddress vrak_loopback_address(int family, int port);
// Whether an address is on this machine's loopback (127.0.0.0/8, ::1).
bool vrak_address_is_loopback(const VrakAddress *address);

// A non-blocking UDP socket bound to the local address: an all-zero ip is any
// address, port 0 any free port. An IPv6 socket bound to any address also talks to
// IPv4 hosts where the machine allows it. The handle, or -1.
int vrak_udp_open(const VrakAddress *local);
// The address a socket is bound to (its port once the system has chosen one).
bool vrak_udp_local_address(int socket, VrakAddress *out);
// Sends one datagram: the bytes sent, or -1.
int vrak_udp_send(int socket, const void *data, int length, const VrakAddress *to);
// Takes the next waiting datagram into buffer and its sender into from: its length,
// or -1 when none waits (no error) or on failure. A datagram longer than the buffer
// is dropped with "EMSGSIZE" rather than handed on cut short.
int vrak_udp_receive(int socket, void *buffer, int size, VrakAddress *from);
void vrak_udp_close(int socket);
// How the last socket call failed, or null (see above). Owned by the layer.
const char *vrak_net_error();
