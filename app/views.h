// The main loop's views, one row each: the rider's own eyes, the chase camera (the
// orbit camera when not riding), the free and track cameras, the track editor and
// the title screen. A row holds how its view draws a frame, what it does each tick
// and with a key, and what the loop around it needs to know of it (whether it shows
// a race, where the engines are heard from). Which view is shown lives here too;
// the loop asks for the current row wherever the view makes a difference.
#pragma once

struct VrakEvent;

// The rows in the order Tab passes through them.
enum ViewMode {
    RiderView,
    EditorView,
    ChaseView, // the chase camera, or the orbit camera when not riding
    FreeView,
    TitleView,
    VIEW_MODES,
};

struct ViewRow {
    ViewMode mode; // the row's place in the table
    const char *name = nullptr;
    // The picture of one frame; the HUD overlay, the status lines and the menus are
    // drawn over it by the loop.
    void (*draw)() = nullptr;
    // One tick's controls, told whether a menu is open (the race views leave the
    // controls alone then; the editor goes on working). False holds the race still
    // for this tick.
    bool (*tick)(bool menu_open) = nullptr;
    // A key pressed or released while no menu is open; true when it was used.
    bool (*key)(const VrakEvent &ev) = nullptr;
    // Told when the loop switches to or from the view, whatever the cause (Tab, the
    // track going, the followed racer leaving); null does nothing.
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
    // Whether Tab stops here today (the editor only with --editor); null: always.
    bool (*available)() = nullptr;
    bool cycled = false;     // Tab passes through it
    bool race = false;       // it shows a race: HUD overlay, video, race steps (not the title)
    bool rideable = false;   // the loop keeps it while the player rides the followed bike
    bool camera_ear = false; // the engines are heard from the outside camera it draws,
                             // else from the followed rider's eye
    bool engines = false;    // the engines are heard at all
};

ViewMode view_current();
// The current view's row.
const ViewRow &view();
// The rider's view, without telling any row (the loop starts over).
void view_reset();
// Goes to a view, telling the old row it is left and the new one it is entered when
// they differ.
void view_switch(ViewMode mode);
// Tab: the next row of the cycle that is available; the title stays.
void view_cycle();
// Once a pass, before drawing: a loaded track leaves the title for the rider's view,
// riding keeps to a rideable view, nobody to follow means the free view, and no
// track means the title.
void view_adjust();
// Without a loaded track there is only the title (after a menu or the network has
// freed it).
void view_title_without_track();
