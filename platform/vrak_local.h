// VRAK internals shared between the platform layer's own files: the window record,
// the scan-code map between SDL and the PC set-1 codes, the window-message pump
// used by the event calls, and the full-screen mode choice. Not for the game.
#pragma once

#include "platform/vrak.h"

#include <SDL.h>

#include <cstdint>
#include <string>

struct GameWindow {
    std::string title;
    int requested_width;
    int requested_height;
    int colour_bits;
    bool full_screen;
    int full_screen_width; // the mode actually chosen for full screen
    int full_screen_height;
    int client_width; // updated on every size change
    int client_height;
    bool suspended; // set while the display mode is being switched
    bool minimised; // or hidden: nothing to draw into
    bool cursor_hidden;
    bool cursor_clipped;
    SDL_Window *sdl_window;
    SDL_GLContext gl_context;
    SDL_Cursor *cursor;
    int frames_shown; // frames ended so far, for the "frames" option
    int frames_ended; // for the input script
};

// The input script (VRAK_INPUT_SCRIPT): feeds the events due at the end of a frame;
// its end forgets it (the window closes).
void vrak_script_frame(GameWindow *window, int frame);
void vrak_script_end();

// Processes the window system's pending messages into the event queue.
void vrak_window_pump(GameWindow *window);

// The set-1 scan code (0x100 marks extended keys) of an SDL scancode; 0 for none.
int vrak_scancode_to_set1(SDL_Scancode scancode);

// The full-screen mode for a requested size: among the listed modes (ending with an
// all-zero entry) at least as wide and as high, the one with the smallest
// width + height; the desktop's mode when none fits or a size is 0.
VrakVideoMode vrak_choose_full_screen_mode(const VrakVideoMode *modes, VrakVideoMode desktop,
                                           int width, int height);

// Adds an alias unless the name has one already, without a message (the fixed
// aliases are made again each time a window opens).
void vrak_alias_quietly(const char *name, const char *replacement);

// Once no part of SDL is in use any more, SDL_Quit also frees what SDL set up for
// the whole process (its D-Bus connection among them).
void vrak_sdl_quit_if_unused();

// The replacement of a name that has an alias, else the name itself.
const char *vrak_resolve_alias(const char *name);

// Input devices (platform/vrak_devices.cpp): the roll call when a window opens (with
// a polling thread when threaded), their end when it closes, SDL's device events
// from the window's pump (true when the event was a device's alone), and device
// buttons by name and code (0 / false when no present device has the button).
void vrak_devices_open(bool threaded);
void vrak_devices_close();
bool vrak_devices_event(const SDL_Event &event, VrakTime time);
int vrak_device_button_code(const char *name);
bool vrak_device_button_name(int code, char *buf, size_t size);

// Time helpers: whole microseconds of a clock reading, and back.
int64_t vrak_time_to_micros(VrakTime t);
VrakTime vrak_micros_to_time(int64_t micros);
