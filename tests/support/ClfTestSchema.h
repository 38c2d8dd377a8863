// A schema of the calibration file's shape, laid out for 64-bit, with the
// records it fills; shared by the XML reader's tests and its fuzz target.
#pragma once

#include "XmlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ClfPoint {
    int32_t id;
    int32_t x;
    int32_t y;
};

// Fields sit at type 0, ip 4, port 20, mac 24, padding to 48, pointsPad 48, pointCount 52 and
// points 56, 64 bytes in all with 8-byte pointers.
struct ClfCamera {
    int32_t type;
    char ip[16];
    int32_t port;
    char mac[18];
    uint8_t pad[6];
    uint32_t pointsPad;  // the Points record starts here
    uint32_t pointCount;
    ClfPoint* points;
};
static_assert(offsetof(ClfCamera, ip) == 4, "layout");
static_assert(offsetof(ClfCamera, port) == 20, "layout");
static_assert(offsetof(ClfCamera, mac) == 24, "layout");
// The asserts require each count to sit in the four bytes just before its array pointer, and that
// pointer to fall on an 8-byte boundary.
static_assert(offsetof(ClfCamera, pointCount) + 4 == offsetof(ClfCamera, points), "count before pointer");
static_assert(offsetof(ClfCamera, points) % 8 == 0, "pointer aligned");

// pan and tilt are adjacent doubles at 16 and 24, the 16 bytes that the PointForGetSnapshot entry
// spans.
struct ClfFile {
    uint32_t pad;
    uint32_t cameraCount;
    ClfCamera* cameras;
    double pan;
    double tilt;
    int32_t snapshotMode;
};
static_assert(offsetof(ClfFile, cameraCount) + 4 == offsetof(ClfFile, cameras), "count before pointer");

// Equals 48, so the Point entry's offset is 56 - 48 = 8, counted from the start of the 16-byte
// Points record (pointsPad, pointCount, points) rather than from the camera.
inline constexpr uint32_t kPointsAt = offsetof(ClfCamera, pointsPad);

inline const XmlSchemaEntry kPointsTable[] = {
    {0x11a2, "Points", 0, 16, 1, 1, nullptr},
    {0x31a3, "Point", offsetof(ClfCamera, points) - kPointsAt, sizeof(ClfPoint), 0, 256, nullptr},
    {0x5112, "ID", offsetof(ClfPoint, id), 4, 1, 1, nullptr},
    {0x3112, "X", offsetof(ClfPoint, x), 4, 1, 1, nullptr},
    {0x2112, "Y", offsetof(ClfPoint, y), 4, 1, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// Offsets 0 and 8 count from ClfFile::pan, where the parent entry places this record, so they land
// on pan and tilt.
inline const XmlSchemaEntry kSnapshotTable[] = {
    {0x11a2, "PointForGetSnapshot", 0, 16, 1, 1, nullptr},
    {0x3172, "PanAngle", 0, 8, 1, 1, nullptr},
    {0x2172, "TiltAngle", 8, 8, 1, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// Each table ends with an entry of zeros and nulls; the Points and PointForGetSnapshot entries
// carry their nested table in the last column.
inline const XmlSchemaEntry kClfSchema[] = {
    {0x11a2, "CalibrationFile", 0, sizeof(ClfFile), 1, 1, nullptr},
    {0x31a3, "Camera", offsetof(ClfFile, cameras), sizeof(ClfCamera), 2, 2, nullptr},
    {0x5112, "Type", offsetof(ClfCamera, type), 4, 1, 1, nullptr},
    {0x3182, "IP", offsetof(ClfCamera, ip), 16, 1, 1, nullptr},
    {0x2112, "Port", offsetof(ClfCamera, port), 4, 1, 1, nullptr},
    {0x2182, "MAC", offsetof(ClfCamera, mac), 18, 1, 1, nullptr},
    {0x21a2, "Points", kPointsAt, 16, 1, 1, kPointsTable},
    {0x41a2, "PointForGetSnapshot", offsetof(ClfFile, pan), 16, 0, 1, kSnapshotTable},
    {0x2112, "GetSnapshotMode", offsetof(ClfFile, snapshotMode), 4, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// Builds one line from a filled record so runs can be compared; a null cameras or points pointer
// ends its loop whatever the count says, and snprintf cuts any piece longer than 127 characters.
inline std::string describe_clf(const void* record)
{
    const ClfFile* f = (const ClfFile*)record;
    char b[128];
    snprintf(b, sizeof b, "cams=%u pan=%g tilt=%g mode=%d", f->cameraCount, f->pan, f->tilt, f->snapshotMode);
    std::string s = b;
    for (uint32_t i = 0; i < f->cameraCount && f->cameras != nullptr; i++) {
        const ClfCamera& c = f->cameras[i];
        snprintf(b, sizeof b, " [type=%d ip=%s port=%d mac=%s n=%u", c.type, c.ip, c.port, c.mac,
                 c.pointCount);
        s += b;
        for (uint32_t j = 0; j < c.pointCount && c.points != nullptr; j++) {
            snprintf(b, sizeof b, " %d:%d,%d", c.points[j].id, c.points[j].x, c.points[j].y);
            s += b;
        }
        s += "]";
    }
    return s;
}
