// The main loop: one pass draws a frame, sets the engine-sound levels, paces the
// frame against the clock and runs the fixed ticks that came due. Each tick takes
// the input events stamped before its moment, dispatches them to the menus, view
// keys and function keys, turns the bindings into the nine control channels,
// applies them to the ridden bike or a camera, and steps the network and the race.
#pragma once

struct DataFile;
struct GameWindow;
struct VrakAudio;
struct VrakAxis;
struct VrakEvent;

enum ControlChannel {
    CH_STEER,
    CH_THROTTLE,
    CH_FRONT_BRAKE,
    CH_REAR_BRAKE,
    CH_SHIFT,
    CH_CLUTCH,
    CH_DAB,
    CH_BACK_UP,
    CH_LEAN,
    CONTROL_CHANNELS,
};

// The nine control values of one tick, rebuilt from the bindings every tick.
struct ControlChannels {
    float value[CONTROL_CHANNELS];
};

enum { HISTOGRAM_BUCKETS = 8 };

// The loop's own state; the view shown is app/views.h's, the orbit camera's
// app/camera.h's, the tick's input the input module's (input_state).
struct LoopState {
    // The slot the cameras and the HUD follow. It starts each race on the slot driven
    // here; following another rider never changes which slot is driven.
    int followed_slot;
    bool paused;
    bool paused_by_menu;           // Escape paused the ride: closing the menus goes on with it
    double last_time;              // clock reading that ended the previous frame's pacing
    double game_time;              // target time, advanced once per frame
    double sim_time;               // advanced one tick per simulation step
    double pacing_now;             // clock reading that ended this frame's pacing
    int frame_width, frame_height; // drawable size of the last frame drawn
};

// Render statistics kept by the loop.
struct FrameStats {
    int histogram[HISTOGRAM_BUCKETS]; // frame durations by powers of two of a tick
    double shortest_advance;
    double longest_advance;
};

// Resets the loop state; the window may be null (nothing is drawn), audio and the
// --record-audio file may be null.
void main_loop_init(GameWindow *window, VrakAudio *audio, DataFile *record_audio_file);
// Adds the loop's race observer (a new race puts the cameras back on the slot
// driven here), once at start-up; false when the race has no room for it
// (race_observer_failure() says so).
[[nodiscard]] bool main_loop_observe_races();
// The followed slot when it holds a racer, else the slot driven here (NO_SLOT: none).
int main_loop_followed_slot();
// The followed racer is the one ridden from this machine.
bool main_loop_riding();
// Runs passes until the quit flag is set or a frame cannot be ended.
void main_loop_run();
// Closes the pointer axes the loop reads (before the window goes).
void main_loop_shutdown();
// One pass; false when ending the frame failed.
bool main_loop_pass();
// Safe to call from a signal handler: only sets a flag, seen once per pass.
void main_loop_request_quit();
bool main_loop_quit_requested();

const LoopState &main_loop_state();
LoopState &main_loop_state_edit();
const FrameStats &frame_stats();
// Empties the frame-time histogram (the console's "fpshist").
void frame_stats_clear_histogram();

// Frame pacing: from the previous frame's end reading, sleeps as needed and gives
// the game-time advance a, the clock reading that ended the pacing and the first
// frame-duration reading. lock_fps and warp apply offline only (pass 0 / false).
struct Pacing {
    double advance;
    double now;
    double first_duration;
};
Pacing frame_pacing(double last_time, double lock_fps, bool warp);
// Scales the advance a to close the gap to the server's clock.
double sync_scale(double a, int server_ticks, int local_tick, int catch_up_tick);
// Histogram counter for a frame duration: smallest k in 0..6 with d < tick * 2^k, else 7.
int histogram_bucket(double duration);

// Per-tick input (app/mainloop_input.cpp).
// What the input keeps from tick to tick: the channels, the pointer, the dab latch.
struct InputState {
    ControlChannels channels; // rebuilt from the bindings every tick
    int cursor_x, cursor_y;
    int hover_x, hover_y; // cursor position at the last menu hover test
    int last_menu;        // menu seen by the previous event
    bool mouse_drag;      // the left mouse button is held
    bool dab_latch;       // sticky dab state
    float last_dab;       // dab channel of the previous applied tick
};
const InputState &input_state();
// Starts the input afresh (the loop's start): no channels, drag or dab latch, the
// pointer at 0, 0, and the menu shown now taken as seen (input_menu_seen).
void input_reset();
// The menu shown now counts as the one the previous event saw: the next event does
// not take it for a newly opened menu.
void input_menu_seen();
// Zeroes the channels (before a tick's events are taken).
void input_clear_channels();
// Reads the pointer's axes (a null axis keeps its coordinate); over an open menu a
// held left button drags, else the item under a moved pointer is selected.
void track_cursor(VrakAxis *x_axis, VrakAxis *y_axis);
// Puts the pointer at x, y, as the axes would read.
void input_set_cursor(int x, int y);
// Control value of an axis binding: clamp((reading / 32768 - low) / (high - low), 0, 1).
float axis_control_value(int reading, float low, float high);
// Camera choice for a digit key: "0" is the free camera (-1), "1" the first track camera.
int camera_choice_for_digit(int digit, int track_cameras);
// Forgets the held values of every control binding.
void controls_reset();
// Gives every binding whose key or axis is not resolved yet its key code or open
// axis, when a plugged-in device has it; a name that names nothing stays as it is.
void resolve_bindings(GameWindow *window);
// Switches between full screen and a window (Alt+Enter), keeping the choice in the
// video mode setting.
void toggle_full_screen(GameWindow *window);
// Takes the events due by the deadline (or all pending ones) and dispatches them.
void dispatch_tick_events(GameWindow *window, double deadline, double now);
// Builds the channels from the bindings (axes read here) into the loop state.
void build_control_channels();
// Applies the channels to the followed racer ridden from this machine.
void apply_rider_controls();
// The keys the views share while no menu is open, for their rows (app/views.h);
// each is true when the event was its key. The console key opens the chat line;
bool console_key(const VrakEvent &ev);
// pause, the single step, Tab (the next view), rewind and skip, the previous and
// next rider in the running order;
bool race_view_keys(const VrakEvent &ev);
// the screenshot;
bool screenshot_key(const VrakEvent &ev);
// a digit chooses the camera ("0" the free camera, "1" the first track camera).
bool camera_digit_key(const VrakEvent &ev);
