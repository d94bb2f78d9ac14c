// Scripted input for play-throughs and tests: with VRAK_INPUT_SCRIPT naming a text
// file, the window feeds SDL the events the file lists, each when a given frame
// is finished, so they travel the whole real path (SDL's queue, the pump, the time-ordered
// event queue, the game's dispatch). One command a line, "#" starts a comment:
//   FRAME key NAME        a key pressed and released (SDL's key names: "Return", "Down")
//   FRAME down NAME       a key pressed;  FRAME up NAME  released
//   FRAME text TEXT       typed text (the rest of the line, at most 31 bytes)
//   FRAME move X Y        the pointer moved to window pixel X, Y
//   FRAME click           the left mouse button pressed and released
//   FRAME close           the window's close button
//   FRAME shot PATH       the frame just shown written to PATH as a binary PPM
//   FRAME pad attach NAME a virtual game pad plugged in (6 axes, 15 buttons, 1 hat)
//   FRAME pad button B 0|1, FRAME pad axis A VALUE, FRAME pad detach
// A line that cannot be used is logged and skipped; the frames need not be in order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vrak_local.h"

#include <GL/gl.h>

struct ScriptLine {
    int frame;
    std::string command, arg1, arg2, rest;
    int line;
};

static struct {
    bool loaded;
    std::vector<ScriptLine> lines; // sorted by frame
    size_t next;
    SDL_Joystick *pad;
} script;

static void load_script()
{
    script.loaded = true;
    const char *path = getenv("VRAK_INPUT_SCRIPT");
    if (!path || !*path)
        return;
    FILE *f = fopen(path, "r");
    if (!f) {
        vrak_log("Can't open the input script '%.900s'\n", path);
        return;
    }
    char buf[512];
    int number = 0;
    while (fgets(buf, sizeof buf, f)) {
        number++;
        buf[strcspn(buf, "\r\n")] = 0;
        char command[32] = "", a1[64] = "", a2[64] = "";
        int frame = 0, used = 0;
        if (buf[0] == '#' || sscanf(buf, " %d %31s%n", &frame, command, &used) < 2) {
            if (buf[strspn(buf, " \t")] && buf[0] != '#')
                vrak_log("Input script line %d: can't read it\n", number);
            continue;
        }
        const char *rest = buf + used;
        rest += strspn(rest, " \t");
        sscanf(rest, "%63s %63s", a1, a2);
        script.lines.push_back({frame, command, a1, a2, rest, number});
    }
    fclose(f);
    std::stable_sort(script.lines.begin(), script.lines.end(),
                     [](const ScriptLine &a, const ScriptLine &b) { return a.frame < b.frame; });
    vrak_log("Input script '%.900s': %d commands\n", path, (int)script.lines.size());
}

static void push_key(const std::string &name, bool down)
{
    SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc == SDL_SCANCODE_UNKNOWN) {
        vrak_log("Input script: no key '%.60s'\n", name.c_str());
        return;
    }
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
}

static void push_mouse_button(bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

static void pad_command(const ScriptLine &l)
{
    if (l.arg1 == "attach" && !script.pad) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.nhats = 1;
        desc.name = l.arg2.empty() ? "Script Pad" : l.arg2.c_str();
        int index = SDL_JoystickAttachVirtualEx(&desc);
        script.pad = index < 0 ? nullptr : SDL_JoystickOpen(index);
        if (!script.pad)
            vrak_log("Input script: can't attach a pad: %.200s\n", SDL_GetError());
        return;
    }
    if (!script.pad)
        return;
    if (l.arg1 == "button") {
        SDL_JoystickSetVirtualButton(script.pad, atoi(l.arg2.c_str()),
                                     atoi(l.rest.c_str() + l.rest.rfind(' ') + 1) ? SDL_PRESSED
                                                                                  : SDL_RELEASED);
    } else if (l.arg1 == "axis") {
        SDL_JoystickSetVirtualAxis(
            script.pad, atoi(l.arg2.c_str()),
            (Sint16)std::clamp(atoi(l.rest.c_str() + l.rest.rfind(' ') + 1), -32768, 32767));
    } else if (l.arg1 == "detach") {
        SDL_JoystickID id = SDL_JoystickInstanceID(script.pad);
        SDL_JoystickClose(script.pad);
        script.pad = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }
}

// Called before the swap: the back buffer holds the finished frame, as the player
// is about to see it. Written top row first.
static void write_shot(GameWindow *window, const std::string &path)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window->sdl_window, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    std::vector<unsigned char> pixels((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        vrak_log("Input script: can't write '%.900s'\n", path.c_str());
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; y--)
        fwrite(pixels.data() + (size_t)y * w * 3, 1, (size_t)w * 3, f);
    fclose(f);
}

static void run_line(GameWindow *window, const ScriptLine &l)
{
    if (l.command == "key") {
        push_key(l.arg1, true);
        push_key(l.arg1, false);
    } else if (l.command == "down" || l.command == "up") {
        push_key(l.arg1, l.command == "down");
    } else if (l.command == "text") {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        snprintf(e.text.text, sizeof e.text.text, "%s", l.rest.c_str());
        SDL_PushEvent(&e);
    } else if (l.command == "move") {
        SDL_WarpMouseInWindow(window->sdl_window, atoi(l.arg1.c_str()), atoi(l.arg2.c_str()));
    } else if (l.command == "click") {
        push_mouse_button(true);
        push_mouse_button(false);
    } else if (l.command == "close") {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(window->sdl_window);
        SDL_PushEvent(&e);
    } else if (l.command == "shot") {
        write_shot(window, l.arg1);
    } else if (l.command == "pad") {
        pad_command(l);
    } else {
        vrak_log("Input script line %d: unknown command '%.40s'\n", l.line, l.command.c_str());
    }
}

void vrak_script_frame(GameWindow *window, int frame)
{
    if (!script.loaded)
        load_script();
    while (script.next < script.lines.size() && script.lines[script.next].frame <= frame)
        run_line(window, script.lines[script.next++]);
}

void vrak_script_end()
{
    if (script.pad)
        SDL_JoystickClose(script.pad);
    script = {};
}
