// The interactive capture of a control binding: the controls menu starts it on a
// binding; the next named key (or pad button) pressed becomes the binding's key, or
// the first pad axis moved past half its travel becomes its axis with the direction
// it was moved in. "esc" cancels; a pad pulled out during the capture cancels it too,
// so the menu never waits on a device that is gone.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/menus.h"
#include "core/intern.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/settings.h"
#include "platform/vrak.h"

struct CaptureAxis {
    const char *name; // interned
    VrakAxis *axis;
};

static struct {
    GameWindow *window;
    KeyBinding *binding; // binding being learnt, or null
    std::vector<CaptureAxis> axes;
    int generation; // device generation when the capture started
} capture;

void menu_set_window(GameWindow *window)
{
    capture.window = window;
}

GameWindow *menu_window()
{
    return capture.window;
}

static void close_capture_axes()
{
    for (const CaptureAxis &c : capture.axes)
        if (c.axis)
            vrak_axis_close(c.axis);
    capture.axes.clear();
}

static void end_capture()
{
    close_capture_axes();
    capture.binding = nullptr;
    if (startup_options().debug >= 1)
        vrak_log("Done watching pots\n");
}

void binding_capture_start(GameWindow *window, KeyBinding *binding)
{
    if (capture.binding)
        end_capture();
    bool debug = startup_options().debug >= 1;
    if (debug)
        vrak_log("Watching pots\n");
    for (const std::string &name : vrak_axis_names(window)) {
        VrakAxis *axis = vrak_axis_open(window, name.c_str());
        if (debug)
            vrak_log("\t%.200s %s\n", name.c_str(), axis ? "Ok" : "Failed");
        if (!axis)
            continue;
        // A stick held off-centre at the start would win at once: leave it out.
        if (std::abs(vrak_axis_read(axis)) > 16384) {
            vrak_axis_close(axis);
            if (debug)
                vrak_log("\t%.200s Ignored (not centered)\n", name.c_str());
            continue;
        }
        capture.axes.push_back({intern_string(name.c_str()), axis});
    }
    capture.binding = binding;
    capture.generation = vrak_device_generation();
}

bool binding_capture_active()
{
    return capture.binding != nullptr;
}

const KeyBinding *binding_capture_target()
{
    return capture.binding;
}

void binding_capture_cancel()
{
    if (capture.binding)
        end_capture();
}

void binding_capture_key(GameWindow *window, int code)
{
    if (!capture.binding)
        return;
    if (code == ESC_KEY) {
        end_capture();
        return;
    }
    // Characters have no name and cannot be bound; the capture goes on.
    char name[256];
    if (!vrak_key_name(window, code, name, sizeof name))
        return;
    KeyBinding *b = capture.binding;
    b->key_name = intern_string(name);
    b->key_code = code;
    b->axis_name = nullptr;
    if (b->axis) {
        vrak_axis_close(b->axis);
        b->axis = nullptr;
    }
    end_capture();
}

void binding_capture_axes()
{
    if (!capture.binding)
        return;
    // A watched pad pulled out: its axes read as centred from now on, and a player
    // holding only that pad could never answer. Stop, keep the old binding, say so.
    for (const CaptureAxis &c : capture.axes) {
        if (c.axis && !vrak_axis_connected(c.axis)) {
            end_capture();
            menu_reply("Controller unplugged - the binding is unchanged");
            game_message("Controller unplugged - the binding is unchanged");
            return;
        }
    }
    int best = -1;
    double best_value = 0;
    for (int i = 0; i < (int)capture.axes.size(); i++) {
        double v = vrak_axis_read(capture.axes[i].axis) / 32768.0;
        if (best < 0 || std::fabs(v) > std::fabs(best_value)) {
            best = i;
            best_value = v;
        }
    }
    if (best < 0 || std::fabs(best_value) <= 0.5)
        return;
    KeyBinding *b = capture.binding;
    if (b->axis)
        vrak_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = capture.axes[best].name;
    b->axis = capture.axes[best].axis;
    // The bound axis now belongs to the binding, not to the capture list.
    capture.axes[best].axis = nullptr;
    // A dead zone of 1/16 of the travel around the centre, full on at 15/16.
    b->axis_low = best_value > 0 ? 0.0625f : -0.0625f;
    b->axis_high = best_value > 0 ? 0.9375f : -0.9375f;
    end_capture();
}
