// Helpers shared by the Mappel tests: a context keeper and record builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Mappel.h"
#include "MappelInternal.h"

namespace mt {

// Owns one context for a test's lifetime. It expects Mappel_Initial to succeed and releases the
// context in the destructor. Copying is deleted so two copies can never release the same handle.
// The conversion and arrow operators let a test pass the keeper straight to Mappel_* calls and
// read internal fields such as table or pairCount.
struct Context {
    MappingContext* h = nullptr;
    Context() { EXPECT_EQ(Mappel_Initial(&h), 0); }
    ~Context() { Mappel_Release(&h); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    operator MappingContext*() const { return h; }
    MappingContext* operator->() const { return h; }
};

// Builds a type-1 camera-0 record centred by integer halving, so 704x480 gives centre (352, 240).
// The default radius of 0 makes the library derive the radius, for example (704 + 480) / 4 = 296.
inline CameraRecord Fisheye(int32_t w = 704, int32_t h = 480, double radius = 0, int32_t flip = 0)
{
    CameraRecord r{};
    r.type = 1;
    r.centreX = w / 2;
    r.centreY = h / 2;
    r.radius = radius;
    r.width = w;
    r.height = h;
    r.flip = flip;
    return r;
}

// Builds a type-4 panorama record with pan direction 1. Tilt runs from tiltRim at the disk's rim
// to tiltCentre at its middle.
inline CameraRecord Disk(int32_t w = 640, int32_t h = 480, double tiltRim = -90, double tiltCentre = 0)
{
    CameraRecord r{};
    r.type = 4;
    r.centreX = w / 2;
    r.centreY = h / 2;
    r.radius = 0;
    r.width = w;
    r.height = h;
    r.panDirection = 1;
    r.tiltRim = tiltRim;
    r.tiltCentre = tiltCentre;
    return r;
}

// Sets both cameras in one call. Only addresses are passed, so the records must still exist when
// Mappel_SetOptions runs.
inline int32_t SetCameras(MappingContext* h, const CameraRecord& c0, const CameraRecord& c1)
{
    MappingOptions o{};
    o.flags = MAPPING_SET_CAMERA0 | MAPPING_SET_CAMERA1;
    o.camera0 = &c0;
    o.camera1 = &c1;
    return Mappel_SetOptions(h, &o);
}

inline int32_t SetGrid(MappingContext* h, uint32_t cols, uint32_t rows)
{
    MappingOptions o{};
    o.flags = MAPPING_SET_GRID;
    o.columns = cols;
    o.rows = rows;
    return Mappel_SetOptions(h, &o);
}

// An empty vector passes a count of 0.
inline int32_t AddPairs(MappingContext* h, const std::vector<PointPair>& pairs)
{
    MappingOptions o{};
    o.flags = MAPPING_SET_ADD_PAIRS;
    o.pairs = pairs.data();
    o.pairCount = (uint32_t)pairs.size();
    return Mappel_SetOptions(h, &o);
}

// For operations that need only their flag bits; every other field stays zeroed.
inline int32_t Run(MappingContext* h, uint32_t flags)
{
    MappingOptions o{};
    o.flags = flags;
    return Mappel_SetOptions(h, &o);
}

// Copies columns * rows cells, multiplied in size_t so a large grid does not wrap in 32 bits. It
// needs a non-null table whenever the grid is non-empty.
inline std::vector<uint32_t> Cells(MappingContext* h)
{
    return std::vector<uint32_t>(h->table, h->table + (size_t)h->columns * h->rows);
}

// Asks for the blob size first and then saves into a buffer of exactly that size. When the size
// query fails, for example with no table held, it returns an empty vector.
inline std::vector<uint8_t> Save(MappingContext* h)
{
    MappingQuery q{};
    q.flags = MAPPING_GET_BLOB_SIZE;
    if (Mappel_GetOptions(h, &q) != 0)
        return {};
    std::vector<uint8_t> buf(q.blobSize);
    MappingOptions o{};
    o.flags = MAPPING_SET_SAVE_BLOB;
    o.data = buf.data();
    o.capacity = (uint32_t)buf.size();
    EXPECT_EQ(Mappel_SetOptions(h, &o), 0);
    EXPECT_EQ(o.written, buf.size());
    return buf;
}

inline std::string TempPath(const char* name)
{
    return testing::TempDir() + name;
}

}  // namespace mt
