// The viewer's ground modes (view_ground.cpp): the ground and sky of a track from a
// fixed camera into a PNG, and the ground's frame time round a lap.
#pragma once

#define VIEW_GROUND_USAGE                                                                          \
    "       ruttmoor-view ground TRACK [--eye X,H,Z] [--look X,H,Z] [--method M] [GROUND]\n"       \
    "                     --out FILE.png [--size WxH] [--fov DEG]\n"                               \
    "       ruttmoor-view ground-bench TRACK [--method M] [GROUND] [--frames N]\n"                 \
    "                     [--size WxH] [--fov DEG] [--objects yes|no]\n"                           \
    "M: software, copy, direct, shaders-copy, shaders-direct\n"                                    \
    "GROUND: [--resolution PX] [--detail N] [--levels N] [--mipmaps yes|no]\n"

// The frame drawn so far as a PNG; false after saying why on standard error.
bool view_write_picture(const char *path, int width, int height);

// Whether argv[1] names one of these modes.
bool view_ground_command(const char *name);
int view_ground(int argc, char **argv);
