/*
 * Sets up SDL's joystick subsystem for tests, then attaches virtual pads built from axis, button
 * and hat counts plus an optional rumble callback, and opens each one. The pad is returned as an
 * open handle. Detaching looks the device up again by its instance id. Call virtual_pads_begin
 * before any attach. virtual_pads_end removes the virtual pads still at the front of the device
 * list and shuts the subsystem down.
 */
#include "tests/support/virtual_pad.h"

#include <cstdlib>

bool virtual_pads_begin()
{
    // This is set before the subsystem starts, so SDL sees it when joysticks are initialised.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    // Keeps SDL from installing its own signal handlers in the test process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

void virtual_pads_end()
{
    // Index 0 is always the one detached, because each detach moves the rest down. The loop stops
    // at the first non-virtual device in that slot.
    while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0))
        SDL_JoystickDetachVirtual(0);
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

SDL_Joystick *virtual_pad_attach(const char *name, int axes, int buttons, int hats,
                                 SDL_JoystickType type, int (*rumble)(void *, Uint16, Uint16))
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = (Uint16)type;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.nhats = (Uint16)hats;
    desc.name = name;
    desc.Rumble = rumble;
    // This returns the new device index, or a negative value when SDL refuses the description.
    int index = SDL_JoystickAttachVirtualEx(&desc);
    return index < 0 ? nullptr : SDL_JoystickOpen(index);
}

void virtual_pad_detach(SDL_Joystick *pad)
{
    // The instance id is read before the handle is closed. Detaching then matches devices by id,
    // because the device index can differ from what the handle was opened with.
    SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            SDL_JoystickDetachVirtual(i);
}
