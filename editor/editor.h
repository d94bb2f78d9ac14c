// The track editor: the editor view's drawing, tick and keys (the views table in
// app/ calls these), reached with Tab from the rider's view when the game was
// started with --editor. It changes the loaded track only through the track's edit
// interface (track/track_edit.h), keeps its own undo and redo stacks of the records
// that interface hands back, saves the track's files (a shipped track first becomes
// a track of its own in the home folder) and its own state in the track's "edinfo".
#pragma once

struct VrakEvent;

// The pointer in window pixels and the frame's size, as the main loop has them.
struct EditorPointer {
    int x, y;
    int width, height;
};

// Once at start-up with --editor: the editor hears of tracks loaded and freed.
// False when the race has no room for its observer (race_observer_failure says so).
[[nodiscard]] bool editor_start();

void editor_draw(const EditorPointer &pointer);
// One tick of the editor view: the camera flies, a held button paints.
void editor_tick(const EditorPointer &pointer);
// A key or button while no menu is open; true when the editor used it.
bool editor_key(const VrakEvent &ev, const EditorPointer &pointer);
void editor_enter();
// Leaving the view: the whole ground is refreshed and every racer is put back on it.
void editor_leave();
