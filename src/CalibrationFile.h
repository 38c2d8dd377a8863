// The calibration file (".clf"): the records and schema the XML reader fills,
// the writer, and the checked reading of a whole file's bytes.
#pragma once

#include "CameraRecord.h"
#include "PointList.h"
#include "XmlReader.h"

#include <wx/textfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The reader's rule for repeated elements: a 32-bit count directly in front
// of the item pointer. The records are laid out for 64-bit around that rule.
struct ClfPoint {
    int32_t id;
    int32_t x;
    int32_t y;
};
static_assert(sizeof(ClfPoint) == 12, "Point record");

struct ClfCamera {
    int32_t type;
    char ip[16];
    int32_t port;
    char mac[18];
    uint8_t unused[6];
    uint32_t pointsRecord;  // the Points element's own record starts here
    uint32_t pointCount;
    ClfPoint* points;
};
static_assert(offsetof(ClfCamera, ip) == 4, "IP offset");
static_assert(offsetof(ClfCamera, port) == 20, "Port offset");
static_assert(offsetof(ClfCamera, mac) == 24, "MAC offset");
static_assert(offsetof(ClfCamera, pointCount) + 4 == offsetof(ClfCamera, points), "count before pointer");
static_assert(offsetof(ClfCamera, points) % 8 == 0, "pointer aligned");

struct ClfFile {
    uint32_t unused;
    uint32_t cameraCount;
    ClfCamera* cameras;
    double pan;
    double tilt;
    int32_t snapshotMode;
};
static_assert(offsetof(ClfFile, cameraCount) + 4 == offsetof(ClfFile, cameras), "count before pointer");
static_assert(offsetof(ClfFile, tilt) == offsetof(ClfFile, pan) + 8, "snapshot point record");

struct CalibrationFileSchema {
    static const XmlSchemaEntry mainTable[];
    static const XmlSchemaEntry pointsTable[];
    static const XmlSchemaEntry snapshotPointTable[];
};

#define CALIBRATION_FILE_MAX_POINTS 256
// The text parsed but its values do not make a calibration: the Types are
// not 0 then 1, the point lists do not pair up, an address is malformed or
// longer than its field.
#define CALIBRATION_FILE_E_CONTENT ((int32_t)0x80350100)

// Writes the whole file; false when it could not be written or would not
// read back (ReadCalibrationFile refuses it), and then the file that was
// there before is left as it was.
class CFileSaver : public wxTextFile {
public:
    explicit CFileSaver(const wxString& path);
    ~CFileSaver() override = default;

    // Each camera's points are its side of the pairs, numbered 1..n.
    bool Save(const CameraEntry* controller, const CameraEntry* auxiliary, const PointPairList& pairs);
    void WriteCamera(int32_t type, const CameraEntry* entry, const PointPairList& pairs);
    void WriteSnapshotPoint(const CameraEntry* auxiliary);

private:
    bool WriteText(const std::string& text);
};

// One Camera block as it stood in the file.
struct FileCamera {
    char ip[16] = {};
    int32_t port = 0;
    char mac[18] = {};
    int32_t type = 0;
    std::vector<ClfPoint> points;
};

struct CalibrationFileContent {
    FileCamera controller;  // the first Camera block
    FileCamera auxiliary;   // the second
    bool hasSnapshotPoint = false;
    double pan = -1.0;
    double tilt = -1.0;
    int32_t snapshotMode = 0;
};

// Parses and checks a file's bytes; 0, the XML reader's code or
// CALIBRATION_FILE_E_CONTENT. Nothing is kept from a failed read.
int32_t ReadCalibrationFile(const char* bytes, size_t length, CalibrationFileContent* content);
