// The renderer's detail values: derived from the graphics settings at start-up,
// before the command line replaces some of them.
#pragma once

struct RenderValues {
    double ground_detail_factor = 0.125 / 70;
    int ground_texture_skip = 1;
    int ground_texture_resolution = 64;
    double lod_scale = 1;
    double lod_bias = 50;
    int model_texture_skip = 1;
    int texture_compression = 0;
    int reflections = 1;
    // Other racers farther from the eye than this (ft) are lit per vertex by the
    // fixed-function pipeline even where the programs are in use.
    double program_distance = 12;
};

const RenderValues &render_values();
RenderValues &render_values_edit();

// Derives the values from the graphics settings.
void derive_render_values();
