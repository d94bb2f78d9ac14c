// The suspension menu's figures for the bike setup.
#pragma once

#include <cstddef>

struct BikeModel;
struct NumberSetting;

// What the suspension menu prints beside a setting (e.g. "4.500 kg/mm" or
// "13.00 teeth") for the given value; false for settings without such a figure.
bool setup_physical_text(const BikeModel *model, const NumberSetting *setting, char *out,
                         size_t size);
// The physical values behind those texts, each from a lerp fraction 0..1.
double fork_spring_kg_per_mm(const BikeModel *model, double fraction); // per leg
double fork_preload_mm(const BikeModel *model, double fraction);
double fork_oil_level_mm(const BikeModel *model, double fraction);
double shock_spring_kg_per_mm(const BikeModel *model, double fraction);
double shock_preload_mm(const BikeModel *model, double fraction);
