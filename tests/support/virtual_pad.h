// SDL's virtual joysticks as stand-in gamepads for the tests that drive the real
// window pump: attaching, detaching, and the set-up every such test needs.
#pragma once

#include <SDL.h>

// Lets pads be attached before a window exists, and lets their events through
// although Xvfb has no window manager to give the window the focus. False when
// SDL's joysticks cannot start. Pair with virtual_pads_end.
bool virtual_pads_begin();
// Detaches every virtual pad still attached and stops what begin started.
void virtual_pads_end();

// A pad of the given counts; by default one SDL takes for a game controller with a
// mapping of its own: 6 axes (the triggers are axes 4 and 5), 15 buttons, one hat.
// The returned handle sets the pad's state; null when SDL refused the pad.
SDL_Joystick *virtual_pad_attach(const char *name, int axes = 6, int buttons = 15, int hats = 1,
                                 SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                 int (*rumble)(void *, Uint16, Uint16) = nullptr);
// Pulls the pad out, as a player pulls the cable.
void virtual_pad_detach(SDL_Joystick *pad);

// The buttons of the default pad as SDL's controller layout numbers them.
enum {
    PAD_A = 0,
    PAD_B = 1,
    PAD_START = 6,
    PAD_UP = 11,
    PAD_DOWN = 12,
    PAD_LEFT = 13,
    PAD_RIGHT = 14
};
