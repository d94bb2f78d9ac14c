// Which decals lie where: the field is cut into 8 × 8 buckets, each holding the
// sorted indices of the decals whose turned rectangle overlaps it, so that
// rendering a piece of ground looks only at the decals near it. A decal wholly
// outside the field is in no bucket and so is never drawn.
//
// A decal covers size × aspect along its own x axis, (cos a, −sin a) in world
// (x, z), by size along its own z axis, (sin a, cos a), centred on (x, z): the turn
// of every other object on the ground.
#pragma once

#include <vector>

struct Decal;

enum { DECAL_BUCKETS = 8 };

struct DecalIndex {
    float extent;                                            // side of the field
    std::vector<int> buckets[DECAL_BUCKETS * DECAL_BUCKETS]; // [z × 8 + x], sorted
};

// The four corners of a decal in world (x, z), round its rectangle.
void decal_corners(const Decal &d, float corners[4][2]);
// Whether the decal's rectangle overlaps an axis-aligned world rectangle.
bool decal_overlaps(const Decal &d, float x0, float z0, float x1, float z1);

void decal_index_rebuild(DecalIndex *index, const std::vector<Decal> &decals,
                         const std::vector<bool> &drawn, float extent);
void decal_index_insert(DecalIndex *index, const Decal &d, int number);
void decal_index_remove(DecalIndex *index, int number);
// After decal `removed` left the list: the numbers above it move down by one.
void decal_index_renumber(DecalIndex *index, int removed);
// The decals of every bucket the world rectangle touches, once each, in order.
void decal_index_query(const DecalIndex *index, float x0, float z0, float x1, float z1,
                       std::vector<int> *out);
