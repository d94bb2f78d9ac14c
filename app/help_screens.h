// Two screens over the race or the menus: the key help (F1, and once for a few
// seconds on the very first start) and the results screen shown in large text when
// a race is over, until the player goes on to the usual results table.
#pragma once

#include <string>
#include <vector>

#include "render/hud_screens.h"

struct VrakEvent;

// The key help's rows: the bindings by name as they stand (so a binding added to
// the table appears by itself), then the keys no binding changes.
std::vector<KeyHelpRow> key_help_rows();
// The keys no binding changes, "what it does" and "key", for the key help and the
// controls menu.
std::vector<KeyHelpRow> key_help_fixed_keys();

// At start-up, after the configuration was read: the very first start shows the
// key help for a few seconds and remembers that it did.
void key_help_first_start();
bool key_help_showing();
void key_help_draw();

// A new race: its results screen has not been seen.
void finish_screen_race_started();
bool finish_screen_showing();
void finish_screen_draw(int followed_slot);

// A key event with no capture in progress; true when one of the screens took it
// (F1 toggles the key help; a key press after a moment closes the results screen).
// Other keys go on to the menus and the views (the first start's help closes).
bool help_screens_key(const VrakEvent &ev);
