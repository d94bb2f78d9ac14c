// Racer creation and destruction: the seven bodies with their mass models and the
// part shapes for contacts. Also the activity states of a racer and the speeds read
// from its frame. What a racer looks like is the renderer's business: it only keeps
// the texture names it was created with.
#include "core/intern.h"
#include "sim/racer_body.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/vrak.h"
#include "sim/racer_joints.h"
#include "sim/racer_pose.h"
#include "sim/setup.h"
#include "sim/world.h"
#include "track/shape.h"

// ---------------------------------------------------------------------------
// Mass models

void wheel_mass_model(const WheelRecord *wheel, dMass *out)
{
    dMassSetSphereTotal(out, wheel->hub_mass, wheel->hub_radius);
    // The tyre as a ring of 16 balls around the axle in the wheel's y-z plane.
    for (int k = 0; k < 16; k++) {
        double angle = k * M_PI / 8;
        dMass ball;
        dMassSetSphereTotal(&ball, wheel->tyre_mass / 16, wheel->tyre_section_radius);
        dMassTranslate(&ball, 0, wheel->tyre_centre_radius * cos(angle),
                       wheel->tyre_centre_radius * sin(angle));
        dMassAdd(out, &ball);
    }
    // The ring is symmetric; this only removes rounding so the body sits on its
    // centre of mass as ODE expects.
    dMassTranslate(out, -out->c[0], -out->c[1], -out->c[2]);
}

double fork_rake(const BikeModel *model)
{
    double dy = model->fork_lower_position.y - model->steering_head.y;
    double dz = model->fork_lower_position.z - model->steering_head.z;
    return atan(dz / dy);
}

void fork_mass_model(const BikeModel *model, dMass *out)
{
    double radius = model->fork_width / 8;
    double length = model->fork_length * 2 / 3;
    dMassSetZero(out);
    for (int side = -1; side <= 1; side += 2) {
        dMass leg;
        dMassSetCylinderTotal(&leg, model->fork_mass / 2, 2, radius, length);
        dMassTranslate(&leg, side * model->fork_width / 2, 0, 0);
        dMassAdd(out, &leg);
    }
    // Lean the legs back along the steering axis.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, fork_rake(model));
    dMassRotate(out, r);
}

void swingarm_mass_model(const BikeModel *model, dMass *out)
{
    const BikeVec3 &axle = model->rear_wheel.axle;
    const BikeVec3 &pivot = model->swingarm_pivot;
    double dy = axle.y - pivot.y, dz = axle.z - pivot.z;
    double dx = axle.x - pivot.x;
    double length = sqrt(dx * dx + dy * dy + dz * dz);
    double side_width = model->frame_box.x / 4;
    dMassSetZero(out);
    for (int side = -1; side <= 1; side += 2) {
        dMass arm;
        dMassSetBoxTotal(&arm, model->swingarm_mass, side_width, side_width, length);
        dMassTranslate(&arm, side * model->frame_box.x / 2, 0, 0);
        dMassAdd(out, &arm);
    }
    // Point the arms from the pivot down to the rear axle.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -atan(dy / dz));
    dMassRotate(out, r);
}

void frame_mass_model(const BikeModel *model, double distribution, dMass *out)
{
    dMassSetBoxTotal(out, model->frame_mass + (1 - distribution) * model->rider_mass,
                     model->frame_box.x, model->frame_box.y, model->frame_box.z);
}

void rider_mass_model(const BikeModel *model, double distribution, dMass *out)
{
    dMassSetSphereTotal(out, distribution * model->rider_mass, 1);
}

double total_mass(const Racer *racer)
{
    return racer->total_mass;
}

// ---------------------------------------------------------------------------
// Creation and destruction

// Contact shapes in body order.
static const char *const shape_names[RACER_BODY_COUNT] = {
    "@generic_frame.shp",      "@front_wheel.shp",        "@rear_wheel.shp",
    "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@generic_rider.shp",
};

static const char *optional_name(const char *name)
{
    return name && name[0] ? intern_string(name) : nullptr;
}

Racer *create_racer(const char *bike, int owner, const char *plate, const char *rider_texture,
                    const char *head_texture, const char *bike_texture, const char *wheel_texture)
{
    dWorldID world = physics_world();
    if (!world)
        return nullptr;
    Racer *racer = new Racer{};
    racer->model = *choose_bike_model(bike);
    racer->owner = owner;
    snprintf(racer->plate, sizeof racer->plate, "%.7s", plate ? plate : "");
    racer->rider_texture = optional_name(rider_texture);
    racer->head_texture = optional_name(head_texture);
    racer->bike_texture = optional_name(bike_texture);
    racer->wheel_texture = optional_name(wheel_texture);
    set_default_racer_setup(racer);

    const BikeModel &m = racer->model;
    double d = racer->setup.rider_mass_distribution;
    dMass mass[RACER_BODY_COUNT];
    frame_mass_model(&m, d, &mass[BODY_FRAME]);
    wheel_mass_model(&m.front_wheel, &mass[BODY_FRONT_WHEEL]);
    wheel_mass_model(&m.rear_wheel, &mass[BODY_REAR_WHEEL]);
    fork_mass_model(&m, &mass[BODY_FORK_UPPER]);
    mass[BODY_FORK_LOWER] = mass[BODY_FORK_UPPER];
    swingarm_mass_model(&m, &mass[BODY_SWINGARM]);
    rider_mass_model(&m, d, &mass[BODY_RIDER]);
    racer->total_mass = 0;
    for (int i = 0; i < RACER_BODY_COUNT; i++) {
        racer->bodies[i] = dBodyCreate(world);
        dBodySetData(racer->bodies[i], racer);
        dBodySetMass(racer->bodies[i], &mass[i]);
        racer->total_mass += mass[i].mass;
    }
    // Wheels spin fast enough for the infinitesimal rotation update to drift.
    dBodySetFiniteRotationMode(racer->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(racer->bodies[BODY_REAR_WHEEL], 1);

    // Joints hold the bodies as they stand, so they are made at the design pose.
    reset_racer_physics(racer);
    create_racer_joints(racer);
    reset_racer_physics(racer);

    for (int i = 0; i < RACER_BODY_COUNT; i++)
        racer->shapes[i] = shape_load(shape_names[i]);
    return racer;
}

void destroy_racer(Racer *racer)
{
    if (!racer)
        return;
    for (dJointID &j : racer->joints) {
        if (j)
            dJointDestroy(j);
        j = nullptr;
    }
    for (dBodyID &b : racer->bodies) {
        if (b)
            dBodyDestroy(b);
        b = nullptr;
    }
    for (Shape *&s : racer->shapes) {
        shape_free(s);
        s = nullptr;
    }
    delete racer;
}

// ---------------------------------------------------------------------------
// Activity

static void set_bodies_enabled(Racer *racer, bool enabled)
{
    for (dBodyID b : racer->bodies) {
        if (enabled)
            dBodyEnable(b);
        else
            dBodyDisable(b);
    }
}

// A racer that was asleep must not wake up with forces left from before.
static void clear_forces_if_asleep(Racer *racer)
{
    if (racer->activity > 0.25)
        return;
    for (dBodyID b : racer->bodies) {
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
}

void wake_racer(Racer *racer)
{
    clear_forces_if_asleep(racer);
    racer->activity = 1;
    set_bodies_enabled(racer, true);
}

void sleep_racer(Racer *racer)
{
    clear_forces_if_asleep(racer);
    racer->activity = 0;
    set_bodies_enabled(racer, false);
}

void fade_racer(Racer *racer)
{
    if (racer->activity <= 0)
        return;
    racer->activity -= TICK;
    if (racer->activity < 0)
        racer->activity = 0;
    set_bodies_enabled(racer, racer->activity > 0.25);
}

void nudge_racer(Racer *racer)
{
    if (racer->activity <= 0) {
        racer->activity = 1;
        set_bodies_enabled(racer, true);
    } else if (racer->activity <= 0.25) {
        racer->activity = 0.25;
        set_bodies_enabled(racer, false);
    }
}

bool is_racer_active(const Racer *racer)
{
    return racer->activity > 0.25;
}

static bool vector_within(const dReal *v, double limit)
{
    for (int i = 0; i < 3; i++) {
        if (!(std::fabs(v[i]) <= limit)) // NaN fails too
            return false;
    }
    return true;
}

bool racer_bodies_sane(const Racer *racer)
{
    const double position_max = 1e6, speed_max = 1e5, spin_max = 1e5, force_max = 1e12;
    for (int b = 0; b < RACER_BODY_COUNT; b++) {
        dBodyID body = racer->bodies[b];
        if (!body)
            continue;
        if (!vector_within(dBodyGetPosition(body), position_max) ||
            !vector_within(dBodyGetLinearVel(body), speed_max) ||
            !vector_within(dBodyGetAngularVel(body), spin_max) ||
            !vector_within(dBodyGetForce(body), force_max) ||
            !vector_within(dBodyGetTorque(body), force_max))
            return false;
        const dReal *q = dBodyGetQuaternion(body);
        double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (!(n > 0.25 && n < 4))
            return false;
    }
    return true;
}
