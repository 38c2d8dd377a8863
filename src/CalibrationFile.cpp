// Calibration file: schema, writer and checked reader.
#include "CalibrationFile.h"

#include "SysUtility.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// The Points record runs from pointsRecord to the end of ClfCamera. With the asserted layout,
// pointsRecord sits at 48, pointCount at 52 and points at 56 of a 64-byte record, so kPointsSize
// is 16.
const uint32_t kPointsAt = offsetof(ClfCamera, pointsRecord);
const uint32_t kPointsSize = sizeof(ClfCamera) - kPointsAt;

}  // namespace

// Offsets here are taken from the start of the Points record. The Point entry therefore lands on
// the item pointer at 56 - 48 = 8, just after the count, while ID, X and Y are offsets inside
// ClfPoint. The all-zero row ends each table.
const XmlSchemaEntry CalibrationFileSchema::pointsTable[] = {
    {0x11a2, "Points", 0, kPointsSize, 1, 1, nullptr},
    {0x31a3, "Point", offsetof(ClfCamera, points) - kPointsAt, sizeof(ClfPoint), 0,
     CALIBRATION_FILE_MAX_POINTS, nullptr},
    {0x5112, "ID", offsetof(ClfPoint, id), 4, 1, 1, nullptr},
    {0x3112, "X", offsetof(ClfPoint, x), 4, 1, 1, nullptr},
    {0x2112, "Y", offsetof(ClfPoint, y), 4, 1, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// The two 8-byte angles match ClfFile's pan and tilt, which the header asserts lie 8 apart.
const XmlSchemaEntry CalibrationFileSchema::snapshotPointTable[] = {
    {0x11a2, "PointForGetSnapshot", 0, 16, 1, 1, nullptr},
    {0x3172, "PanAngle", 0, 8, 1, 1, nullptr},
    {0x2172, "TiltAngle", 8, 8, 1, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

// The Points entry places each camera's Points record at kPointsAt, and pointsTable describes what
// it holds. Both snapshot entries carry 0 where the other entries carry 1.
const XmlSchemaEntry CalibrationFileSchema::mainTable[] = {
    {0x11a2, "CalibrationFile", 0, sizeof(ClfFile), 1, 1, nullptr},
    {0x31a3, "Camera", offsetof(ClfFile, cameras), sizeof(ClfCamera), 2, 2, nullptr},
    {0x5112, "Type", offsetof(ClfCamera, type), 4, 1, 1, nullptr},
    {0x3182, "IP", offsetof(ClfCamera, ip), 16, 1, 1, nullptr},
    {0x2112, "Port", offsetof(ClfCamera, port), 4, 1, 1, nullptr},
    {0x2182, "MAC", offsetof(ClfCamera, mac), 18, 1, 1, nullptr},
    {0x21a2, "Points", kPointsAt, kPointsSize, 1, 1, CalibrationFileSchema::pointsTable},
    {0x41a2, "PointForGetSnapshot", offsetof(ClfFile, pan), 16, 0, 1,
     CalibrationFileSchema::snapshotPointTable},
    {0x2112, "GetSnapshotMode", offsetof(ClfFile, snapshotMode), 4, 0, 1, nullptr},
    {0, nullptr, 0, 0, 0, 0, nullptr},
};

CFileSaver::CFileSaver(const wxString& path) : wxTextFile(path) {}

// Builds the whole file in memory and checks it by reading it back. Only a file that passes is
// written. A null camera returns false before the buffer or the file is touched.
bool CFileSaver::Save(const CameraEntry* controller, const CameraEntry* auxiliary, const PointPairList& pairs)
{
    if (controller == nullptr || auxiliary == nullptr) {
        return false;
    }
    // The old content is never needed: the buffer is written whole into a
    // temporary file that replaces the old one only when complete.
    Clear();
    AddLine("<CalibrationFile>", wxTextFileType_Dos);
    WriteCamera(0, controller, pairs);
    WriteCamera(1, auxiliary, pairs);
    // The reader sees this optional record only by finding its name in the bytes.
    if (auxiliary->panoramaSupported)
        WriteSnapshotPoint(auxiliary);
    AddLine("</CalibrationFile>", wxTextFileType_Dos);
    std::string text;
    // Each line is joined with its own line ending into UTF-8. These same bytes are both checked
    // and written.
    for (size_t i = 0; i < GetLineCount(); ++i) {
        text += (GetLine(i) + GetEOL(GetLineType(i))).utf8_string();
    }
    // A file the opener refuses would lose the work it was meant to keep.
    CalibrationFileContent readBack;
    // This refuses, for example, a camera with no discovery record (empty IP, port 0) or more than
    // CALIBRATION_FILE_MAX_POINTS pairs.
    if (ReadCalibrationFile(text.data(), text.size(), &readBack) != 0)
        return false;
    return WriteText(text);
}

// wxTextFile::Write commits its temporary file even after a failed write, and
// wxTempFile removes the old file before the rename. Here the old file stays
// until a complete new one replaces it in one rename.
bool CFileSaver::WriteText(const std::string& text)
{
    std::string target = GetName().utf8_string();
    // mkstemp replaces the six X's in place. The temporary sits beside the target, so the rename
    // stays within one directory.
    std::string temporary = target + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    // A new file gets the usual mode; a replaced one keeps its own.
    struct stat old;
    // umask can only be read by setting it, so it is set to 0 and then restored at once.
    mode_t mask = umask(0);
    umask(mask);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    mode_t mode = stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    bool written = fchmod(fd, mode) == 0;
    // Loops over short writes and retries after EINTR. A zero return or any other error ends the
    // loop with written false.
    for (size_t done = 0; written && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the target name never points at unflushed content.
    written = written && fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is always released.
    written = close(fd) == 0 && written;
    written = written && rename(temporary.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left untouched.
    if (!written)
        unlink(temporary.c_str());
    return written;
}

// Type 0 writes the controller side of each pair, and any other type writes the auxiliary side. A
// null discovery record writes an empty IP, port 0 and a zero MAC.
void CFileSaver::WriteCamera(int32_t type, const CameraEntry* entry, const PointPairList& pairs)
{
    const DiscoveryRecord* record = entry->discoveryRecord;
    wxString ip;
    uint16_t port = 0;
    uint8_t mac[6] = {};
    if (record != nullptr) {
        // strnlen keeps the copy within the field even when the address fills it with no
        // terminator.
        ip = wxString::FromAscii(record->ipAddress, strnlen(record->ipAddress, sizeof(record->ipAddress)));
        port = record->httpPort;
        memcpy(mac, record->mac, sizeof(mac));
    }
    AddLine(wxString::Format("<Camera Type='%d'>", type), wxTextFileType_Dos);
    AddLine(wxString::Format("<IP>%s</IP>", ip), wxTextFileType_Dos);
    AddLine(wxString::Format("<Port>%d</Port>", static_cast<int>(port)), wxTextFileType_Dos);
    AddLine(wxString::Format("<MAC>%s</MAC>", FormatMac(mac, 0)), wxTextFileType_Dos);
    AddLine("<Points>", wxTextFileType_Dos);
    for (size_t k = 0; k < pairs.size(); ++k) {
        const PointRecord& point = type == 0 ? pairs[k].controller : pairs[k].auxiliary;
        // IDs run 1..n in list order, the numbering TakeCamera requires.
        AddLine(wxString::Format("<Point ID='%d'>", static_cast<int>(k + 1)), wxTextFileType_Dos);
        AddLine(wxString::Format("<X>%d</X>", point.x), wxTextFileType_Dos);
        AddLine(wxString::Format("<Y>%d</Y>", point.y), wxTextFileType_Dos);
        AddLine("</Point>", wxTextFileType_Dos);
    }
    AddLine("</Points>", wxTextFileType_Dos);
    AddLine("</Camera>", wxTextFileType_Dos);
}

namespace {

// "%f" with a point as decimal separator whatever LC_NUMERIC says.
wxString FormatAngle(double value)
{
    char text[64];
    // to_chars ignores the locale, and fixed with 6 digits matches "%f", so 12.5 becomes
    // "12.500000".
    std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    // No angle is that large; the shortest form still says what was stored.
    if (r.ec != std::errc())
        r = std::to_chars(text, text + sizeof(text), value);
    // to_chars writes no terminator, so the length comes from r.ptr.
    return wxString::FromAscii(text, static_cast<size_t>(r.ptr - text));
}

}  // namespace

void CFileSaver::WriteSnapshotPoint(const CameraEntry* auxiliary)
{
    AddLine("<PointForGetSnapshot>", wxTextFileType_Dos);
    AddLine("<PanAngle>" + FormatAngle(auxiliary->pan) + "</PanAngle>", wxTextFileType_Dos);
    AddLine("<TiltAngle>" + FormatAngle(auxiliary->tilt) + "</TiltAngle>", wxTextFileType_Dos);
    AddLine("</PointForGetSnapshot>", wxTextFileType_Dos);
    AddLine(wxString::Format("<GetSnapshotMode>%d</GetSnapshotMode>", auxiliary->snapshotMode),
            wxTextFileType_Dos);
}

namespace {

// inet_pton with AF_INET accepts only four dotted decimal parts, so "192.168.1" is refused.
bool IsDottedAddress(const char* text)
{
    in_addr address;
    return inet_pton(AF_INET, text, &address) == 1;
}

// Exactly 12 digits or uppercase A to F, with no separators. Lowercase hex is refused.
bool IsMacText(const char* text)
{
    if (strlen(text) != 12)
        return false;
    for (const char* c = text; *c != 0; ++c) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'F')))
            return false;
    }
    return true;
}

// The model pairs points by position and number: both lists must number
// 1..n in order.
bool TakeCamera(const ClfCamera& block, int32_t expectedType, FileCamera* out)
{
    if (block.type != expectedType)
        return false;
    if (!IsDottedAddress(block.ip) || !IsMacText(block.mac))
        return false;
    if (block.port < 1 || block.port > 65535)
        return false;
    // A nonzero count with no item array is refused before the loop reads points.
    if (block.pointCount > CALIBRATION_FILE_MAX_POINTS ||
        (block.pointCount != 0 && block.points == nullptr)) {
        return false;
    }
    for (uint32_t i = 0; i < block.pointCount; ++i) {
        // IDs 1, 2, 4 fail at i = 2, where 3 is expected.
        if (block.points[i].id != static_cast<int32_t>(i + 1))
            return false;
    }
    SysUtility_Strncpy(out->ip, block.ip, sizeof(out->ip));
    SysUtility_Strncpy(out->mac, block.mac, sizeof(out->mac));
    out->port = block.port;
    out->type = block.type;
    out->points.assign(block.points, block.points + block.pointCount);
    return true;
}

// A plain byte search, so the bytes need no terminator.
bool Contains(const char* bytes, size_t length, const char* text)
{
    size_t n = strlen(text);
    for (size_t i = 0; i + n <= length; ++i) {
        if (memcmp(bytes + i, text, n) == 0)
            return true;
    }
    return false;
}

}  // namespace

int32_t ReadCalibrationFile(const char* bytes, size_t length, CalibrationFileContent* content)
{
    // input.length is 32 bits wide, hence the UINT32_MAX limit. Null bytes are accepted only with
    // length 0.
    if (content == nullptr || (bytes == nullptr && length != 0) || length > UINT32_MAX) {
        return CALIBRATION_FILE_E_CONTENT;
    }
    XmlReaderParams params = {};
    params.size = sizeof(params);
    params.version = 1;
    params.schema = CalibrationFileSchema::mainTable;
    XmlReaderHandle* reader = nullptr;
    int32_t result = XmlReader_Create(&reader, &params);
    // A failed create returns the reader's own code, with nothing to destroy.
    if (result < 0)
        return result;
    XmlParseInput input = {};
    input.size = sizeof(input);
    input.data = bytes;
    input.length = static_cast<uint32_t>(length);
    input.final = 1;
    void* record = nullptr;
    // Each step runs only if the last one succeeded, so result keeps the first negative code.
    result = XmlReader_Reset(reader);
    if (result >= 0)
        result = XmlReader_Parse(reader, &input);
    if (result >= 0)
        result = XmlReader_GetResult(reader, &record);
    // A text cut to its field may still read as a valid one (192.168.100.1001
    // as 192.168.100.100): such a file is refused, never half taken.
    uint32_t cutTexts = 0;
    if (result >= 0)
        result = XmlReader_GetCutTexts(reader, &cutTexts);
    CalibrationFileContent read;
    if (result >= 0) {
        const ClfFile* file = static_cast<const ClfFile*>(record);
        // Content is checked only after a clean parse. Any failed check becomes
        // CALIBRATION_FILE_E_CONTENT.
        if (cutTexts != 0 || file == nullptr || file->cameraCount != 2 || file->cameras == nullptr ||
            !TakeCamera(file->cameras[0], 0, &read.controller) ||
            !TakeCamera(file->cameras[1], 1, &read.auxiliary) ||
            read.controller.points.size() != read.auxiliary.points.size()) {
            result = CALIBRATION_FILE_E_CONTENT;
        } else {
            // Without the record, pan and tilt keep their -1.0 defaults.
            read.hasSnapshotPoint = Contains(bytes, length, "PointForGetSnapshot");
            if (read.hasSnapshotPoint) {
                read.pan = file->pan;
                read.tilt = file->tilt;
            }
            read.snapshotMode = file->snapshotMode;
            result = 0;
        }
    }
    // Everything kept was copied into read, so the reader can go before content is filled.
    XmlReader_Destroy(&reader);
    // content is assigned only on success, so a failed read leaves it as it was.
    if (result == 0)
        *content = std::move(read);
    return result;
}
