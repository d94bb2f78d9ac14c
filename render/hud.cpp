// The followed rider's instruments and the race intro. They are laid out on the
// view plane at unit distance: h across and v up from the centre (the projection's
// extents), sizes in multiples of v, each instrument anchored to its corner. So a
// wider window moves the corners apart and leaves the instruments their size.
#include "render/hud.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/constants.h"
#include "core/settings.h"
#include "race/order.h"
#include "race/race.h"
#include "race/series.h"
#include "render/gl_setup.h"
#include "render/hud_text.h"
#include "render/render_stats.h"
#include "render/text.h"
#include "render/texture_cache.h"
#include "sim/catalogue.h"
#include "sim/racer.h"
#include "core/bike_setup.h"
#include "track/terrain.h"
#include "track/track.h"

// Sizes in units of the view's vertical extent v.
static const double TACH_SCALE = 0.23340251;
static const double PIT_BOARD_SCALE = 0.62271790;
static const double LEAN_GAUGE_SCALE = 0.93361005;
static const double MAP_SCALE = 0.46680503;
static const double INTRO_SECONDS = 3;

// Pit board, in board units (its width is 1): where the text starts, the number's
// height, and the right edge the text keeps clear of the frame.
static const float BOARD_TEXT_X = 0.37109375f;
static const float BOARD_NUMBER_Y = 0.6796875f;
static const float BOARD_NUMBER_SIZE = 0.0703125f;
static const float BOARD_TEXT_RIGHT = 0.96f;

static struct {
    unsigned map;
} hud;

void hud_track_loaded()
{
    const char *dir = track_directory();
    hud.map = dir ? load_texture(("@" + std::string(dir) + "/map.png").c_str()) : 0;
}

void hud_track_freed()
{
    hud.map = 0;
}

unsigned hud_map_texture()
{
    return hud.map;
}

// A 2-D frame over the view plane: x in -h..h, y in -v..v, no depth test.
static void begin_view_plane(double *h, double *v)
{
    projection_extents(h, v);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-*h, *h, -*v, *v, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

static void end_view_plane()
{
    render_bind_texture(0);
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// A textured quad with the texture's s0..s1 across and t_top..t_bottom down.
static void textured_quad(unsigned tid, float x0, float y0, float x1, float y1, float s0, float s1,
                          float t_top, float t_bottom)
{
    if (!tid)
        return;
    glEnable(GL_TEXTURE_2D);
    render_bind_texture(tid);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t_bottom);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t_bottom);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t_top);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t_top);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

static void tachometer(const Racer *racer, double h, double v)
{
    double s = TACH_SCALE * v;
    glPushMatrix();
    glTranslated(h, -v, 0);
    glScaled(s, s, 1);
    glTranslated(-1, 1, 0);
    textured_quad(hud_texture(HUD_TACH), -1, -1, 1, 1, 0, 1, 0, 1);

    // 0 rpm points 135 degrees left of straight up, 8000 straight up, 16000 135 right.
    double turn = (racer_engine_rpm(racer) * 0.000046875 - 0.375) * 360;
    glPushMatrix();
    glRotated(-turn, 0, 0, 1);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();

    // The gear digit sits in the dial's centre: gear g is cell (g mod 3, g / 3).
    if (racer->gear >= 0) {
        int column = racer->gear % 3, row = racer->gear / 3 % 3;
        const float third = 1.0f / 3;
        textured_quad(hud_texture(HUD_SHIFTER), -third, -third, third, third, column * third,
                      (column + 1) * third, row * third, (row + 1) * third);
    }
    glPopMatrix();
}

// Black text one line of `size` high at (x, y) on the board, narrowed when it would
// run past the board's right edge.
static void board_text(const std::string &text, float x, float y, float size)
{
    if (text.empty())
        return;
    float width = text_width(text.c_str());
    float across = width > 0 ? std::min(size, (BOARD_TEXT_RIGHT - x) / width) : size;
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(across, size, 1);
    draw_text_plain(0, 0, 0, 1, text.c_str());
    glPopMatrix();
}

static void pit_board(const RaceState &race, int slot, double h, double v)
{
    double s = PIT_BOARD_SCALE * v;
    glPushMatrix();
    glTranslated(-h, -v, 0);
    glScaled(s, s, 1);
    textured_quad(hud_texture(HUD_PITBOARD), 0, 0.125f, 1, 0.8125f, 0, 1, 0.1875f, 0.875f);
    PitBoard board = hud_pit_board(race, slot);
    float y = BOARD_NUMBER_Y;
    board_text(board.number, BOARD_TEXT_X, y, BOARD_NUMBER_SIZE);
    float size = BOARD_NUMBER_SIZE * 1.25f;
    y -= 2 * BOARD_NUMBER_SIZE;
    for (const std::string *line : {&board.lap_position, &board.gap, &board.last, &board.best}) {
        board_text(*line, BOARD_TEXT_X, y, size);
        y -= size;
    }
    glPopMatrix();
}

// The followed rider's lean against the ground under it: a red band past 36 degrees.
static void lean_gauge(const Racer *racer, double v)
{
    const Terrain *terrain = track_terrain();
    dBodyID frame = racer->bodies[BODY_FRAME];
    if (!terrain || !frame)
        return;
    const dReal *p = dBodyGetPosition(frame);
    float n[3];
    terrain_face_normal(terrain, (float)p[0], (float)p[2], n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    double m = atan2(local[0], local[1]);
    if (!std::isfinite(m))
        return;
    float k = std::fabs(m) > M_PI / 5 ? 1.0f : 0.0f;
    const float inner[4] = {k, 0, 0, 0}, outer[4] = {k, 0, 0, 0.25f};
    glPushMatrix();
    glScaled(LEAN_GAUGE_SCALE * v, LEAN_GAUGE_SCALE * v, 1);
    if (m >= 0)
        draw_arc((float)(m - M_PI / 2), (float)(-M_PI / 2), 0.5f, 1, inner, outer);
    else
        draw_arc((float)(M_PI / 2), (float)(m + M_PI / 2), 0.5f, 1, inner, outer);
    glPopMatrix();
}

int arc_vertex_pairs(float from, float to)
{
    double span = std::fabs((double)to - from);
    // A NaN or absurd angle draws nothing rather than millions of segments.
    if (!(span <= 4 * M_PI))
        return 0;
    return (int)(span * 9.8676065) + 2;
}

void draw_arc(float from, float to, float inner_radius, float outer_radius,
              const float inner_colour[4], const float outer_colour[4])
{
    int pairs = arc_vertex_pairs(from, to);
    if (pairs == 0)
        return;
    int n = pairs - 2;
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < pairs; i++) {
        double a = from + ((double)to - from) * i / (n + 1);
        double sa = sin(a), ca = cos(a);
        glColor4fv(inner_colour);
        glVertex2d(inner_radius * sa, inner_radius * ca);
        glColor4fv(outer_colour);
        glVertex2d(outer_radius * sa, outer_radius * ca);
    }
    glEnd();
}

static void map_square(float x, float z, float half, float r, float g, float b)
{
    glColor4f(r, g, b, 1);
    glVertex2f(x - half, z - half);
    glVertex2f(x + half, z - half);
    glVertex2f(x + half, z + half);
    glVertex2f(x - half, z + half);
}

// Where a racer is on the map (x and z over the terrain's size); false without a body.
static bool map_position(const Racer *racer, float extent, float *x, float *z)
{
    if (!racer || !racer->bodies[BODY_FRAME] || !(extent > 0))
        return false;
    const dReal *p = dBodyGetPosition(racer->bodies[BODY_FRAME]);
    *x = (float)(p[0] / extent);
    *z = (float)(p[2] / extent);
    return std::isfinite(*x) && std::isfinite(*z);
}

// The pointer at the followed rider, its tip along the bike's heading: two
// triangles, each once in black a little larger and once in red.
static void map_pointer(const Racer *racer, float extent, float scale)
{
    float x, z;
    if (!map_position(racer, extent, &x, &z))
        return;
    const dReal *r = dBodyGetRotation(racer->bodies[BODY_FRAME]);
    // The frame's -z axis, flattened: ODE keeps rows, so the z axis is column 2.
    double fx = -r[2], fz = -r[10], len = std::hypot(fx, fz);
    if (!(len > 1e-9))
        return;
    float ux = (float)(fx / len), uz = (float)(fz / len);
    // Pointer coordinates (px, pz) with -z the tip: across along (-uz, ux), back along -u.
    auto put = [&](float px, float pz) {
        glVertex2f(x + px * -uz - pz * ux, z + px * ux - pz * uz);
    };
    float a = 3.0f / 128 / scale, e = 3.0f / 256 / scale;
    glBegin(GL_TRIANGLES);
    glColor4f(0, 0, 0, 1);
    put(0, -(a + e)), put(-(a + e), a + e), put(a + e, a + e);
    put(0, -(a + e)), put(-a / 2 - e, 2 * a + e), put(a / 2 + e, 2 * a + e);
    glColor4f(1, 0, 0, 1);
    put(0, -a), put(-a, a), put(a, a);
    put(0, -a), put(-a / 2, 2 * a), put(a / 2, 2 * a);
    glEnd();
}

static void track_map(const RaceState &race, int followed_slot, double h, double v)
{
    const Terrain *terrain = track_terrain();
    if (!hud.map || !terrain)
        return;
    float scale = std::clamp(settings().map_scale, 0.125f, 8.0f);
    double s = scale * MAP_SCALE * v;
    glPushMatrix();
    // Map units: x to the right, z down the screen, the unit square in the top right.
    glTranslated(h - s, v, 0);
    glScaled(s, -s, 1);
    textured_quad(hud.map, 0, 0, 1, 1, 0, 1, 1, 0);

    float extent = terrain->extent, x, z;
    glBegin(GL_QUADS);
    for (const Racer *racer : race.racers)
        if (map_position(racer, extent, &x, &z))
            map_square(x, z, 1.0f / 64 / scale, 0, 0, 0);
    int count = std::clamp(race.order_count, 0, (int)RACER_SLOTS);
    for (int i = count - 1; i >= 0; i--) {
        const Racer *racer = race.racers[race.order[i].slot];
        if (!map_position(racer, extent, &x, &z))
            continue;
        float half = 1.0f / 128 / scale;
        if (racer_finished(racer))
            map_square(x, z, half, 0.25f, 0.25f, 0.25f);
        else if (i == 0)
            map_square(x, z, half, 0, 1, 0);
        else
            map_square(x, z, half, 1, 1, 1);
    }
    glEnd();
    map_pointer(race.racers[followed_slot], extent, scale);
    glPopMatrix();
}

static std::string series_event_name()
{
    int series = -1, event = -1;
    series_current_event(&series, &event);
    Series *s = series >= 0 ? series_at(series) : nullptr;
    if (!s || event < 0 || event >= (int)s->events.size())
        return "";
    return s->events[event].name;
}

// The track's name and the race length, fading out during the third second.
static void race_intro(const RaceState &race)
{
    double t = race.frame * TICK;
    if (t >= INTRO_SECONDS)
        return;
    float alpha = (float)std::clamp(INTRO_SECONDS - t, 0.0, 1.0);
    std::string event = series_event_name();
    glPushMatrix();
    glScalef(0.1f, 0.1f, 1);
    if (!event.empty()) {
        draw_text_centred(1, 1, 1, alpha, -10, 10, event.c_str());
    } else {
        const char *name = track_long_name();
        draw_text_centred(1, 1, 1, alpha, -10, 10, name ? name : "");
        glTranslatef(0, -1, 0);
        draw_text_centred(1, 1, 1, alpha, -10, 10, race_length_text(race).c_str());
    }
    glPopMatrix();
}

// The line along the bottom naming the riders about to lap the followed one.
static void blue_flag_line(const RaceState &race, int slot)
{
    std::string text = hud_blue_flag_text(race, slot);
    if (text.empty())
        return;
    text_grid(30);
    float width = text_grid_width(30);
    fill_rect(0, 0.5f, 1, 0.5f, 0, -29, width, -28);
    text_move(0, -29);
    draw_text_centred(1, 1, 1, 1, 0, width, text.c_str());
    text_grid_pop();
}

void draw_status_line(int line, const char *text)
{
    if (!text || !*text)
        return;
    text_grid(30);
    text_move(0, (float)-line);
    draw_text_centred(1, 1, 1, 1, 0, text_grid_width(30), text);
    text_grid_pop();
}

void draw_instruments(int followed_slot)
{
    const RaceState &race = race_state();
    if (followed_slot < 0 || followed_slot >= RACER_SLOTS || !race.racers[followed_slot])
        return;
    const Racer *racer = race.racers[followed_slot];
    double h, v;
    begin_view_plane(&h, &v);
    if (h > 0 && v > 0) {
        tachometer(racer, h, v);
        pit_board(race, followed_slot, h, v);
        if (strcmp(bike_setup().lean_indicator.text(), "Yes") == 0)
            lean_gauge(racer, v);
        track_map(race, followed_slot, h, v);
        race_intro(race);
    }
    end_view_plane();
    blue_flag_line(race, followed_slot);
    if (race.kind[followed_slot] == Replayed && racer->rider_name[0])
        draw_status_line(28, racer->rider_name);
}
