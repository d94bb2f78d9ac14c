// The editor view's picture and what it shows of the editor: the scene from the
// editor camera with the editor's markers, the status line and the help overlay;
// and where the pointer meets the ground.
#pragma once

#include <string>

#include "editor/editor.h"

struct EditorCamera;

constexpr float EDITOR_FOV = 70; // degrees across a 4:3 view

// The camera's rotation as the scene takes it (rows; columns right, up, back).
void editor_camera_rotation(const EditorCamera &c, float rotation[9]);
// The point of the ground under the pointer; false when the pointer shows sky or
// the ground outside the field.
bool editor_pick(const EditorPointer &pointer, float ground[3]);

// The object of a kind (TrackObjectKind, or a gate) whose place on the screen is
// nearest the pointer, within a few dozen pixels; -1 when none is.
int editor_pick_object(int kind, const EditorPointer &pointer);
// Where the selected object or gate stands; false when nothing is selected.
struct EditorState;
bool editor_selection_position(const EditorState &s, float at[3]);

const char *editor_tool_name(int tool);
const std::string &editor_message();
bool editor_help_shown();
