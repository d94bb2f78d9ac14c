// Interned strings: text the game keeps for the whole run is stored once, and equal
// texts share one pointer.
#pragma once

// A shared, never-freed copy of text; equal texts give the same pointer.
const char *intern_string(const char *text);
