// Rumble for the rider on this machine: a strong one when the bike crashes and a
// shorter one, as hard as the landing, when it comes down hard from the air, while
// the "Pad Rumble" setting is on (it is by default).
#pragma once

struct GameWindow;
struct Racer;

// After each game step, with the racer ridden here (null when none is).
void pad_feedback_tick(GameWindow *window, const Racer *racer);
// How hard a landing after this many ticks with both wheels in the air at this
// vertical speed (ft/s, negative downwards) is: 0 for an ordinary one, up to 1.
float hard_landing_strength(int airborne_ticks, double vertical_speed);
