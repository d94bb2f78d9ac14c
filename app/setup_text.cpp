// The figures the suspension menu prints beside a setup value: what the setting
// means on the chosen bike, in the units riders read.
#include "app/setup_text.h"

#include <cstdio>

#include "core/bike_setup.h"
#include "sim/catalogue.h"
#include "sim/setup.h"

// A setting's fraction of the catalogue's range, as the physical value.
static double within(double lo, double hi, double fraction)
{
    return lo + (hi - lo) * fraction;
}

// Spring rates are stored for both fork legs together in lbf/ft; riders read
// kg/mm per leg. Lengths are stored in feet and shown in millimetres.
double fork_spring_kg_per_mm(const BikeModel *m, double fraction)
{
    return within(m->fork_spring_min, m->fork_spring_max, fraction) * 0.000744081972;
}

double fork_preload_mm(const BikeModel *m, double fraction)
{
    return within(m->fork_preload_min, m->fork_preload_max, fraction) * 304.8;
}

double fork_oil_level_mm(const BikeModel *m, double fraction)
{
    return within(m->fork_oil_level_min, m->fork_oil_level_max, fraction) * 304.8;
}

double shock_spring_kg_per_mm(const BikeModel *m, double fraction)
{
    return within(m->shock_spring_min, m->shock_spring_max, fraction) * 0.001488163945;
}

double shock_preload_mm(const BikeModel *m, double fraction)
{
    return within(m->shock_preload_min, m->shock_preload_max, fraction) * 304.8;
}

bool setup_physical_text(const BikeModel *model, const NumberSetting *setting, char *out,
                         size_t size)
{
    const BikeSetup &s = bike_setup();
    double f = setting_clamp(setting->value * 0.01, 0, 1);
    if (setting == &s.fork_spring_rate_adjustment)
        snprintf(out, size, "%.3f kg/mm", fork_spring_kg_per_mm(model, f));
    else if (setting == &s.fork_preload_adjustment)
        snprintf(out, size, "%.2f mm", fork_preload_mm(model, f));
    else if (setting == &s.fork_oil_level_adjustment)
        snprintf(out, size, "%.2f mm", fork_oil_level_mm(model, f));
    else if (setting == &s.shock_spring_rate_adjustment)
        snprintf(out, size, "%.2f kg/mm", shock_spring_kg_per_mm(model, f));
    else if (setting == &s.shock_preload_adjustment)
        snprintf(out, size, "%.2f mm", shock_preload_mm(model, f));
    else if (setting == &s.front_sprocket_adjustment)
        snprintf(out, size, "%.2f teeth",
                 (double)adjusted_sprocket(model->front_sprocket, setting->value));
    else if (setting == &s.rear_sprocket_adjustment)
        snprintf(out, size, "%.2f teeth",
                 (double)adjusted_sprocket(model->rear_sprocket, setting->value));
    else
        return false;
    return true;
}
