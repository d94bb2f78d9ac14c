// Input devices: the roll call of game controllers (SDL joysticks), their names,
// ids and aliases, buttons and hats as events in the time-ordered queue, axes read
// by name, hot-plugging, rumble, and the optional device-polling thread.
//
// A device is named from SDL's joystick name with spaces and dots removed ("#2",
// "#3", ... when taken) and keeps its record, name and id (until the window
// closes, which every open axis must precede) after it is pulled out, so
// open axes and bound buttons work again the moment it is plugged back in; while it
// is away its axes read 0 and the buttons it held have been released. Each hat
// counts as four buttons after the joystick's own (up, right, down, left), so a
// d-pad can be bound like any button. Where SDL knows a controller mapping, the
// names SDL gives the pad's sticks, triggers and buttons ("lefttrigger", "a",
// "dpup") become aliases, "NAME.lefttrigger" and for the first two pads
// "joystick-a-lefttrigger" / "joystick-b-lefttrigger"; triggers then read 0 at
// rest and 32767 pulled, as a player expects, rather than SDL's raw -32768..32767.
#include "platform/vrak_local.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

enum {
    MAX_AXES = 100,
    MAX_BUTTONS = 500,
    MAX_NAME_BUTTON = 255, // the highest button number a binding may name
    AXIS_LIMIT = 32767,
    HAT_DIRECTIONS = 4,
    POLL_INTERVAL_MS = 2,
};

struct VrakDevice {
    std::string name;
    int id; // 15-bit number x 65536; 0 when no id could be found
    int axes, buttons;
    int joystick_buttons; // buttons before the hats' ones
    int hats;
    bool relative; // the mouse: axes report the movement since the last read
    bool present;
    int open_axes;
    std::vector<uint8_t> held;        // per button
    std::vector<int> trigger;         // per axis: the controller trigger it carries, or -1
    std::vector<int> relative_motion; // per axis, relative devices only
    SDL_Joystick *joystick;
    SDL_GameController *controller;
    SDL_JoystickID instance; // -1 while unplugged
};

struct VrakAxis {
    VrakDevice *device; // null: the "cursor" device, the pointer in the window
    int index;
};

static struct {
    bool open;
    bool sdl_up;
    std::vector<VrakDevice *> devices; // roll-call order; records live until the window closes
    std::vector<std::string> axis_names;
    std::vector<std::string> notices;
    int generation;
    int pads_named; // joystick-a, joystick-b given out
    std::thread poller;
    std::atomic<bool> stop_polling;
} dev;

// ---------------------------------------------------------------------------
// Names and ids

// Spaces and dots removed, "#2", "#3", ... appended while the name is taken by a
// device that is still plugged in or another record.
static std::string base_name(const char *sdl_name)
{
    std::string name;
    for (const char *p = sdl_name ? sdl_name : ""; *p; p++)
        if (*p != ' ' && *p != '.')
            name += *p;
    if (name.empty())
        name = "Joystick";
    // A name must fit the 63 characters a binding can name.
    if (name.size() > 60)
        name.resize(60);
    return name;
}

static VrakDevice *find_by_name(const std::string &name)
{
    for (VrakDevice *d : dev.devices)
        if (d->name == name)
            return d;
    return nullptr;
}

static VrakDevice *find_by_instance(SDL_JoystickID instance)
{
    for (VrakDevice *d : dev.devices)
        if (d->present && d->instance == instance)
            return d;
    return nullptr;
}

static VrakDevice *find_by_id(int id)
{
    for (VrakDevice *d : dev.devices)
        if (d->id && d->id == id)
            return d;
    return nullptr;
}

// From the name: s = the sum of the characters at even positions (16-bit),
// t = the sum at odd positions (8-bit); id = ((s + 256 t) & 0x7FFF) x 65536, moved
// on by 65536 while it is 0 or taken.
static int make_id(const std::string &name)
{
    uint16_t s = 0;
    uint8_t t = 0;
    for (size_t i = 0; i < name.size(); i++) {
        if (i % 2 == 0)
            s = (uint16_t)(s + (unsigned char)name[i]);
        else
            t = (uint8_t)(t + (unsigned char)name[i]);
    }
    int id = ((s + 256 * t) & 0x7FFF) * 65536;
    for (int tries = 0; tries < 65535; tries++) {
        if (id != 0 && !find_by_id(id))
            return id;
        id = (id + 65536) & 0x7FFF0000;
    }
    return 0;
}

static void rebuild_axis_names()
{
    dev.axis_names.clear();
    char name[256];
    for (const VrakDevice *d : dev.devices) {
        if (!d->present || d->relative)
            continue;
        for (int i = 0; i < d->axes; i++) {
            snprintf(name, sizeof name, "%.200s axis %d", d->name.c_str(), i);
            dev.axis_names.push_back(name);
        }
    }
}

static void notice(const std::string &text)
{
    dev.notices.push_back(text);
    dev.generation++;
}

// ---------------------------------------------------------------------------
// Controller aliases

static void alias_target(char *out, size_t size, const VrakDevice *d, bool axis, int index)
{
    snprintf(out, size, "%.63s.%s[%d]", d->name.c_str(), axis ? "axis" : "key", index);
}

// "NAME.element" and, for the first two pads, "joystick-a-element".
static void alias_element(const VrakDevice *d, const char *pad, const char *element, bool axis,
                          int index)
{
    if (!element || index < 0 || index >= (axis ? d->axes : d->buttons))
        return;
    char name[128], target[128];
    alias_target(target, sizeof target, d, axis, index);
    snprintf(name, sizeof name, "%.63s.%s", d->name.c_str(), element);
    vrak_alias_quietly(name, target);
    if (pad) {
        snprintf(name, sizeof name, "%s-%s", pad, element);
        vrak_alias_quietly(name, target);
    }
}

// A hat's directions in the order of its four buttons.
static const int HAT_BUTTON_DIRECTIONS[HAT_DIRECTIONS] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN,
                                                          SDL_HAT_LEFT};

static int hat_button(const VrakDevice *d, int hat, int mask)
{
    for (int i = 0; i < HAT_DIRECTIONS; i++)
        if (mask == HAT_BUTTON_DIRECTIONS[i])
            return d->joystick_buttons + hat * HAT_DIRECTIONS + i;
    return -1;
}

static void alias_bind(const VrakDevice *d, const char *pad, const char *element,
                       SDL_GameControllerButtonBind bind)
{
    switch (bind.bindType) {
    case SDL_CONTROLLER_BINDTYPE_AXIS:
        alias_element(d, pad, element, true, bind.value.axis);
        break;
    case SDL_CONTROLLER_BINDTYPE_BUTTON:
        alias_element(d, pad, element, false, bind.value.button);
        break;
    case SDL_CONTROLLER_BINDTYPE_HAT:
        if (bind.value.hat.hat < d->hats)
            alias_element(d, pad, element, false,
                          hat_button(d, bind.value.hat.hat, bind.value.hat.hat_mask));
        break;
    default:
        break;
    }
}

// The pad's own names for its sticks, triggers and buttons, where SDL knows them;
// the first two pads also get the fixed "joystick-a-..." / "joystick-b-..." names.
static void make_aliases(VrakDevice *d)
{
    const char *pad = nullptr;
    if (dev.pads_named < 2 && !d->relative) {
        pad = dev.pads_named == 0 ? "joystick-a" : "joystick-b";
        dev.pads_named++;
        char name[64], target[128];
        const char *fixed[4] = {"x", "y", "1", "2"};
        for (int i = 0; i < 4; i++) {
            snprintf(name, sizeof name, "%s-%s", pad, fixed[i]);
            alias_target(target, sizeof target, d, i < 2, i % 2);
            vrak_alias_quietly(name, target);
        }
    }
    if (!d->controller)
        return;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
        SDL_GameControllerAxis axis = (SDL_GameControllerAxis)a;
        SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(d->controller, axis);
        alias_bind(d, pad, SDL_GameControllerGetStringForAxis(axis), bind);
        bool is_trigger =
            axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        if (is_trigger && bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis >= 0 &&
            bind.value.axis < d->axes)
            d->trigger[(size_t)bind.value.axis] = a;
    }
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) {
        SDL_GameControllerButton button = (SDL_GameControllerButton)b;
        alias_bind(d, pad, SDL_GameControllerGetStringForButton(button),
                   SDL_GameControllerGetBindForButton(d->controller, button));
    }
}

// ---------------------------------------------------------------------------
// Plugging in and pulling out

static void close_handles(VrakDevice *d)
{
    if (d->controller)
        SDL_GameControllerClose(d->controller);
    else if (d->joystick)
        SDL_JoystickClose(d->joystick);
    d->controller = nullptr;
    d->joystick = nullptr;
    d->instance = -1;
}

// Counts from SDL, capped so that no table can be overrun: at most 100 axes and
// 500 buttons, hats included.
static void take_counts(VrakDevice *d)
{
    int axes = std::max(SDL_JoystickNumAxes(d->joystick), 0);
    int buttons = std::max(SDL_JoystickNumButtons(d->joystick), 0);
    int hats = std::max(SDL_JoystickNumHats(d->joystick), 0);
    if (axes > MAX_AXES) {
        vrak_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called "
                 "\"axis %d\"\n",
                 MAX_AXES);
        axes = MAX_AXES;
    }
    if (buttons > MAX_BUTTONS) {
        vrak_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
                 "\"button %d\"\n",
                 MAX_BUTTONS);
        buttons = MAX_BUTTONS;
    }
    hats = std::min(hats, (MAX_BUTTONS - buttons) / HAT_DIRECTIONS);
    d->axes = axes;
    d->joystick_buttons = buttons;
    d->hats = hats;
    d->buttons = buttons + hats * HAT_DIRECTIONS;
    d->held.assign((size_t)d->buttons, 0);
    d->trigger.assign((size_t)d->axes, -1);
}

static void add_joystick(int index)
{
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    if (instance < 0 || find_by_instance(instance))
        return;
    const char *sdl_name = SDL_JoystickNameForIndex(index);
    SDL_GameController *controller =
        SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    SDL_Joystick *joystick =
        controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(index);
    vrak_log("%.200s (%.200s)\n", sdl_name ? sdl_name : "?",
             controller ? SDL_GameControllerName(controller) : "joystick");
    if (!joystick) {
        vrak_log("Can't create \"%.200s\"\n", sdl_name ? sdl_name : "?");
        return;
    }
    // A pad coming back takes its old record, so its bindings hold; otherwise the
    // first free name.
    std::string base = base_name(sdl_name);
    VrakDevice *d = nullptr;
    std::string name = base;
    for (int n = 2; (d = find_by_name(name)) && (d->present || d->relative); n++)
        name = base + "#" + std::to_string(n);
    bool returning = d != nullptr;
    if (!d) {
        d = new VrakDevice{};
        d->name = name;
        d->id = make_id(name);
        dev.devices.push_back(d);
    }
    d->joystick = joystick;
    d->controller = controller;
    d->instance = instance;
    d->present = true;
    take_counts(d);
    if (d->axes == 0 && d->buttons == 0) {
        vrak_log("Ignoring Dunsel device\n");
        close_handles(d);
        d->present = false;
        return;
    }
    vrak_log("%d axes, %d keys\n", d->axes, d->buttons);
    for (int i = 0; i < d->axes; i++)
        vrak_log("axis %d is absolute\n", i);
    for (int i = 0; i < d->axes; i++)
        vrak_log("Adding axis \"%.200s axis %d\"\n", d->name.c_str(), i);
    make_aliases(d);
    rebuild_axis_names();
    if (dev.open)
        notice((returning ? "Game controller back: " : "Game controller plugged in: ") + d->name);
}

// Everything the pad held is let go, stamped now, so no control stays where the pad
// left it.
static void remove_joystick(SDL_JoystickID instance, VrakTime now)
{
    VrakDevice *d = find_by_instance(instance);
    if (!d)
        return;
    for (int b = 0; b < d->buttons; b++)
        if (d->held[(size_t)b]) {
            d->held[(size_t)b] = 0;
            vrak_post_event(d->id + b, false, now);
        }
    close_handles(d);
    d->present = false;
    vrak_log("Device \"%.200s\" removed\n", d->name.c_str());
    rebuild_axis_names();
    notice("Game controller unplugged: " + d->name);
}

static void add_mouse()
{
    VrakDevice *d = new VrakDevice{};
    d->name = "Mouse";
    d->id = make_id(d->name);
    d->axes = 2;
    d->buttons = d->joystick_buttons = 3;
    d->relative = true;
    d->present = true;
    d->instance = -1;
    d->held.assign(3, 0);
    d->trigger.assign(2, -1);
    d->relative_motion.assign(2, 0);
    dev.devices.push_back(d);
    vrak_log("Mouse (system mouse)\n2 axes, 3 keys\naxis 0 is relative\naxis 1 is relative\n");
}

static VrakDevice *mouse_device()
{
    for (VrakDevice *d : dev.devices)
        if (d->relative && d->present)
            return d;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The polling thread ("threaded" option)

// SDL pumps window messages only on the window's thread, but joysticks may be
// updated from any thread: with the option on, a thread of their own reads them
// every 2 ms, so button presses are stamped to the millisecond however slowly
// frames come. SDL's event queue carries them to the main thread.
static void poll_devices()
{
    while (!dev.stop_polling.load()) {
        SDL_JoystickUpdate();
        SDL_Delay(POLL_INTERVAL_MS);
    }
}

// ---------------------------------------------------------------------------
// The roll call and the window's life

void vrak_devices_open(bool threaded)
{
    dev.notices.clear();
    dev.pads_named = 0;
    if (!vrak_option_bool("dinput", 1)) {
        vrak_log("DirectInput disabled\n");
    } else {
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, threaded ? "0" : "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            vrak_log("Can't open direct input library\n");
            vrak_log("SDL: %.900s\n", SDL_GetError());
        } else {
            dev.sdl_up = true;
            vrak_log("DirectInput roll call...\n");
            if (!vrak_option_bool("dinputsticksonly", 1))
                add_mouse();
            for (int i = 0; i < SDL_NumJoysticks(); i++)
                add_joystick(i);
            vrak_log("End of DirectInput roll call\n");
            if (threaded) {
                dev.stop_polling = false;
                dev.poller = std::thread(poll_devices);
                vrak_log("Starting device polling thread\n");
            }
        }
    }
    vrak_alias_quietly("mouse-x", "Mouse.axis[0]");
    vrak_alias_quietly("mouse-y", "Mouse.axis[1]");
    vrak_alias_quietly("mouse-left", "Mouse.key[0]");
    vrak_alias_quietly("mouse-right", "Mouse.key[1]");
    vrak_alias_quietly("mouse-middle", "Mouse.key[2]");
    rebuild_axis_names();
    dev.open = true;
}

void vrak_devices_close()
{
    if (dev.poller.joinable()) {
        dev.stop_polling = true;
        dev.poller.join();
        vrak_log("Device polling thread done\n");
    }
    for (VrakDevice *d : dev.devices) {
        if (d->present)
            vrak_log("Killing %.200s\n", d->name.c_str());
        close_handles(d);
        delete d;
    }
    dev.devices.clear();
    if (dev.sdl_up)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    dev.sdl_up = false;
    dev.axis_names.clear();
    dev.open = false;
}

static void post_button(VrakDevice *d, int button, bool down, VrakTime t)
{
    if (button < 0 || button >= d->buttons || (d->held[(size_t)button] != 0) == down)
        return;
    d->held[(size_t)button] = down;
    vrak_post_event(d->id + button, down, t);
}

bool vrak_devices_event(const SDL_Event &e, VrakTime t)
{
    switch (e.type) {
    case SDL_JOYDEVICEADDED:
        if (dev.open)
            add_joystick(e.jdevice.which);
        return true;
    case SDL_JOYDEVICEREMOVED:
        remove_joystick(e.jdevice.which, t);
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (VrakDevice *d = find_by_instance(e.jbutton.which))
            if (e.jbutton.button < d->joystick_buttons)
                post_button(d, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN, t);
        return true;
    case SDL_JOYHATMOTION:
        if (VrakDevice *d = find_by_instance(e.jhat.which)) {
            if (e.jhat.hat >= d->hats)
                return true;
            for (int i = 0; i < HAT_DIRECTIONS; i++)
                post_button(d, d->joystick_buttons + e.jhat.hat * HAT_DIRECTIONS + i,
                            (e.jhat.value & HAT_BUTTON_DIRECTIONS[i]) != 0, t);
        }
        return true;
    case SDL_MOUSEMOTION:
        if (VrakDevice *m = mouse_device()) {
            m->relative_motion[0] += e.motion.xrel;
            m->relative_motion[1] += e.motion.yrel;
        }
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (VrakDevice *m = mouse_device()) {
            int b = e.button.button == SDL_BUTTON_LEFT     ? 0
                    : e.button.button == SDL_BUTTON_RIGHT  ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : -1;
            post_button(m, b, e.type == SDL_MOUSEBUTTONDOWN, t);
        }
        return false; // the window's own mouse-button events follow
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Buttons by name

// A button number of at most three digits that ends the text; -1 otherwise.
static int button_number(const char *digits, char end)
{
    size_t n = strspn(digits, "0123456789");
    if (n == 0 || n > 3 || digits[n] != end || (end && digits[n + 1]))
        return -1;
    return atoi(digits);
}

// "NAME.key[N]" or "NAME button N", N at most 255: the device's name and N, or false.
static bool parse_button_name(const char *name, std::string *device, int *n)
{
    if (!name)
        return false;
    *n = -1;
    const char *dot = strchr(name, '.');
    const char *space = strstr(name, " button ");
    if (dot && strncmp(dot, ".key[", 5) == 0) {
        device->assign(name, (size_t)(dot - name));
        *n = button_number(dot + 5, ']');
    } else if (space) {
        device->assign(name, (size_t)(space - name));
        *n = button_number(space + 8, 0);
    }
    return *n >= 0 && *n <= MAX_NAME_BUTTON && !device->empty() && device->size() <= 63;
}

// The button of a device that is plugged in and has it; 0 otherwise.
int vrak_device_button_code(const char *name)
{
    std::string device;
    int n;
    if (!parse_button_name(name, &device, &n))
        return 0;
    VrakDevice *d = find_by_name(device);
    if (!d || !d->id || n >= d->buttons)
        return 0;
    return d->id + n;
}

bool vrak_names_device_button(const char *name)
{
    std::string device;
    int n;
    return parse_button_name(name, &device, &n);
}

bool vrak_device_button_name(int code, char *buf, size_t size)
{
    VrakDevice *d = find_by_id(code & 0x7FFF0000);
    int button = code & 0xFFFF;
    if (!d || code < 0 || button >= d->buttons)
        return false;
    int n = snprintf(buf, size, "%.1000s button %d", d->name.c_str(), button);
    return n > 0 && (size_t)n < size;
}

// ---------------------------------------------------------------------------
// Axes

// Reads a device name and a number from "NAME.axis[N]" or "NAME axis N" (the two
// ways a configuration file writes an axis); false when the text is neither.
static bool parse_axis_name(const char *text, char device[64], int *index)
{
    size_t len = 0;
    const char *p = text;
    bool dotted = false;
    while (p[len] && p[len] != '.' && !isspace((unsigned char)p[len]))
        len++;
    if (len == 0 || len > 63)
        return false;
    memcpy(device, p, len);
    device[len] = 0;
    p += len;
    if (strncmp(p, ".axis[", 6) == 0) {
        dotted = true;
        p += 6;
    } else if (isspace((unsigned char)*p)) {
        while (isspace((unsigned char)*p))
            p++;
        if (strncmp(p, "axis", 4) != 0)
            return false;
        p += 4;
        while (isspace((unsigned char)*p))
            p++;
    } else {
        return false;
    }
    if (!isdigit((unsigned char)*p))
        return false;
    int n = 0;
    for (; isdigit((unsigned char)*p); p++) {
        n = n * 10 + (*p - '0');
        if (n > 100000)
            return false;
    }
    if (dotted && *p++ != ']')
        return false;
    if (*p)
        return false;
    *index = n;
    return true;
}

enum { CURSOR_AXES = 2 };

VrakAxis *vrak_axis_open(GameWindow *window, const char *name)
{
    if (!window || !name)
        return nullptr;
    name = vrak_resolve_alias(name);
    char device[64];
    int index = 0;
    if (!parse_axis_name(name, device, &index))
        return nullptr;
    VrakDevice *d = nullptr;
    if (strcmp(device, "cursor") == 0) {
        if (index >= CURSOR_AXES)
            return nullptr;
    } else {
        d = find_by_name(device);
        if (!d || !d->present || index >= d->axes)
            return nullptr;
        d->open_axes++;
    }
    return new VrakAxis{d, index};
}

int vrak_axis_read(VrakAxis *axis)
{
    if (!axis)
        return 0;
    VrakDevice *d = axis->device;
    if (!d) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        return axis->index == 0 ? x : y;
    }
    if (!d->present || axis->index >= d->axes)
        return 0;
    if (d->relative) {
        int v = d->relative_motion[(size_t)axis->index];
        d->relative_motion[(size_t)axis->index] = 0;
        return v;
    }
    int trigger = d->trigger[(size_t)axis->index];
    int v = trigger >= 0 && d->controller
                ? SDL_GameControllerGetAxis(d->controller, (SDL_GameControllerAxis)trigger)
                : SDL_JoystickGetAxis(d->joystick, axis->index);
    return std::clamp(v, -(int)AXIS_LIMIT, (int)AXIS_LIMIT);
}

bool vrak_axis_connected(const VrakAxis *axis)
{
    return axis && (!axis->device || axis->device->present);
}

void vrak_axis_close(VrakAxis *axis)
{
    if (axis && axis->device)
        axis->device->open_axes--;
    delete axis;
}

std::vector<std::string> vrak_axis_names(GameWindow *window)
{
    (void)window;
    return dev.axis_names;
}

// ---------------------------------------------------------------------------
// What the game asks of the pads

const char *vrak_pad_button_role(int code)
{
    static const char *const hat_roles[HAT_DIRECTIONS] = {"dpup", "dpright", "dpdown", "dpleft"};
    if (code < 65536)
        return nullptr;
    VrakDevice *d = find_by_id(code & 0x7FFF0000);
    int button = code & 0xFFFF;
    if (!d || d->relative || !d->present || button >= d->buttons)
        return nullptr;
    if (d->controller) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) {
            SDL_GameControllerButtonBind bind =
                SDL_GameControllerGetBindForButton(d->controller, (SDL_GameControllerButton)b);
            int bound = -1;
            if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON)
                bound = bind.value.button;
            else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_HAT && bind.value.hat.hat < d->hats)
                bound = hat_button(d, bind.value.hat.hat, bind.value.hat.hat_mask);
            if (bound == button)
                return SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b);
        }
        return nullptr;
    }
    if (button < 2 && button < d->joystick_buttons)
        return button == 0 ? "a" : "b";
    int hat_index = button - d->joystick_buttons;
    if (hat_index >= 0 && hat_index < HAT_DIRECTIONS && d->hats > 0)
        return hat_roles[hat_index];
    return nullptr;
}

int vrak_device_generation()
{
    return dev.generation;
}

bool vrak_device_notice(char *buf, size_t size)
{
    if (dev.notices.empty() || !buf || size == 0)
        return false;
    snprintf(buf, size, "%s", dev.notices.front().c_str());
    dev.notices.erase(dev.notices.begin());
    return true;
}

int vrak_rumble(GameWindow *window, float low, float high, int milliseconds)
{
    (void)window;
    Uint16 lo = (Uint16)(std::clamp(low, 0.0f, 1.0f) * 65535);
    Uint16 hi = (Uint16)(std::clamp(high, 0.0f, 1.0f) * 65535);
    Uint32 ms = (Uint32)std::clamp(milliseconds, 0, 5000);
    int rumbled = 0;
    for (VrakDevice *d : dev.devices) {
        if (!d->present || !d->joystick)
            continue;
        int result = d->controller ? SDL_GameControllerRumble(d->controller, lo, hi, ms)
                                   : SDL_JoystickRumble(d->joystick, lo, hi, ms);
        if (result == 0)
            rumbled++;
    }
    return rumbled;
}
