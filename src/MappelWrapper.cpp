// Mappel wrapper and record builders.
#include "MappelWrapper.h"

#include "SysUtility.h"

#include <wx/image.h>

#include <time.h>
#include <cstdlib>
#include <cstring>
#include <memory>

// Both the data block and the struct are released with free, so both must come from malloc or
// calloc, as GetMappingTable's data does; a null buffer is ignored.
void FreePointTableBuffer(PointTableBuffer* buffer)
{
    if (!buffer)
        return;
    free(buffer->data);
    free(buffer);
}

namespace {
// A missing camera, a missing snapshot or a snapshot that is not ok yields 0×0.
wxSize PictureSize(const CameraEntry* camera)
{
    return camera && camera->snapshot && camera->snapshot->IsOk()
               ? wxSize(camera->snapshot->GetWidth(), camera->snapshot->GetHeight())
               : wxSize(0, 0);
}

// The function-local static is built once, on first use, as a function that reads the real-time
// clock as local time plus milliseconds; a tv_nsec of 123456789 gives 123. SetStampClock swaps it.
StampClock& Clock()
{
    static StampClock clock = [] {
        StampTime now{};
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        time_t seconds = ts.tv_sec;
        localtime_r(&seconds, &now.local);
        now.milliseconds = static_cast<int32_t>(ts.tv_nsec / 1000000);
        return now;
    };
    return clock;
}
}  // namespace

// Firmware text fills the first 24 bytes and the MAC text starts at byte 24, up to 12 characters.
// With no camera or no discovery record the identity stays all zero.
void BuildCameraIdentity(const CameraEntry* camera, CameraIdentity* identity)
{
    memset(identity, 0, sizeof(*identity));
    if (!camera || !camera->discoveryRecord)
        return;
    const DiscoveryRecord* record = camera->discoveryRecord;
    static_assert(sizeof(record->firmwareVersion) >= 24, "the bound reads inside the field");
    SysUtility_Strncpy(reinterpret_cast<char*>(identity->bytes), record->firmwareVersion, 24);
    wxScopedCharBuffer mac = FormatMac(record->mac, 0).ToAscii();
    SysUtility_Strncpy(reinterpret_cast<char*>(identity->bytes + 24), mac.data(), 12);
}

// Fails only for a null camera or a zero pictureWidth, which also keeps the divisions below from
// dividing by zero. For example, centerX 960 with pictureWidth 1920 and W 640 gives centreX 320;
// the products are computed in uint32_t.
bool BuildControllerRecord(const CameraEntry* camera, int32_t W, int32_t H, CameraRecord* record)
{
    memset(record, 0, sizeof(*record));
    if (!camera || camera->pictureWidth == 0)
        return false;
    record->type = 1;
    // One factor for both axes: the snapshot keeps the camera's aspect ratio.
    auto w = static_cast<uint32_t>(W);
    auto pw = static_cast<uint32_t>(camera->pictureWidth);
    record->centreX = static_cast<int32_t>(static_cast<uint32_t>(camera->centerX) * w / pw);
    record->centreY = static_cast<int32_t>(static_cast<uint32_t>(camera->centerY) * w / pw);
    record->radius = camera->radius;
    record->width = W;
    record->height = H;
    // Bit 1 means flip and bit 2 means mirror, so both together give 3.
    record->flip = (camera->flip == 1 ? 1 : 0) + (camera->mirror == 1 ? 2 : 0);
    return true;
}

// Built even for a null camera: the geometry comes from W and H alone and the pan and tilt limits
// stay zero. For example, W 1280 and H 720 give centre 640,360 and radius 500.
void BuildAuxiliaryRecord(const CameraEntry* camera, int32_t W, int32_t H, CameraRecord* record)
{
    memset(record, 0, sizeof(*record));
    record->type = 4;
    record->centreX = W / 2;
    record->centreY = H / 2;
    record->radius = (W + H) * 0.25;
    record->width = W;
    record->height = H;
    record->panDirection = 1;
    record->panOffset = 0.0;
    if (camera) {
        record->panMin = camera->minPan;
        record->panMax = camera->maxPan;
        record->tiltRim = camera->minTilt;
        record->tiltCentre = camera->maxTilt;
    }
}

// Returns the clock it replaced so a caller can put it back.
StampClock SetStampClock(StampClock clock)
{
    StampClock previous = Clock();
    Clock() = std::move(clock);
    return previous;
}

// Byte 0 holds years since 1970, bytes 1 to 5 hold month (1 to 12), day, hour, minute and second,
// and bytes 6 and 7 hold the milliseconds as a uint16_t in host byte order.
void MakeMappingStamp(MappingStamp* stamp)
{
    StampTime now = Clock()();
    memset(stamp, 0, sizeof(*stamp));
    stamp->bytes[0] = static_cast<uint8_t>(now.local.tm_year + 1900 - 1970);
    stamp->bytes[1] = static_cast<uint8_t>(now.local.tm_mon + 1);
    stamp->bytes[2] = static_cast<uint8_t>(now.local.tm_mday);
    stamp->bytes[3] = static_cast<uint8_t>(now.local.tm_hour);
    stamp->bytes[4] = static_cast<uint8_t>(now.local.tm_min);
    stamp->bytes[5] = static_cast<uint8_t>(now.local.tm_sec);
    auto ms = static_cast<uint16_t>(now.milliseconds);
    memcpy(stamp->bytes + 6, &ms, sizeof(ms));
}

CMappelWrapper::CMappelWrapper(const CameraEntry* controller, const CameraEntry* auxiliary)
    : CMappelWrapper(controller, PictureSize(controller), auxiliary, PictureSize(auxiliary))
{}

// The outcome of the camera setup is kept in cameraResult, and ComputeMapping returns it first
// when it is negative.
CMappelWrapper::CMappelWrapper(const CameraEntry* controller, const wxSize& controllerSize,
                               const CameraEntry* auxiliary, const wxSize& auxiliarySize)
{
    if (Mappel_Initial(&context) != 0)
        context = nullptr;
    cameraResult = SetCameras(controller, controllerSize, auxiliary, auxiliarySize);
}

CMappelWrapper::~CMappelWrapper()
{
    Mappel_Release(&context);
}

// Makes two option calls in order: the identities first, whose result is not kept, then the two
// camera records with a 400×400 grid. If the controller record cannot be built,
// MAPPEL_WRAPPER_BAD_CAMERA returns before any camera record is sent.
int32_t CMappelWrapper::SetCameras(const CameraEntry* controller, const wxSize& controllerSize,
                                   const CameraEntry* auxiliary, const wxSize& auxiliarySize)
{
    CameraIdentity identities[2];
    BuildCameraIdentity(controller, &identities[0]);
    BuildCameraIdentity(auxiliary, &identities[1]);
    MappingOptions options{};
    options.flags = MAPPING_SET_IDENTITY0 | MAPPING_SET_IDENTITY1;
    options.identity0 = &identities[0];
    options.identity1 = &identities[1];
    Mappel_SetOptions(context, &options);

    CameraRecord records[2];
    if (!BuildControllerRecord(controller, controllerSize.x, controllerSize.y, &records[0]))
        return MAPPEL_WRAPPER_BAD_CAMERA;
    BuildAuxiliaryRecord(auxiliary, auxiliarySize.x, auxiliarySize.y, &records[1]);
    options = MappingOptions{};
    options.flags = MAPPING_SET_CAMERA0 | MAPPING_SET_CAMERA1 | MAPPING_SET_GRID;
    options.camera0 = &records[0];
    options.camera1 = &records[1];
    options.columns = 400;
    options.rows = 400;
    return Mappel_SetOptions(context, &options);
}

int32_t CMappelWrapper::SetPointPairs(const PointPairList& pairs)
{
    size_t n = pairs.size();
    // At least one zeroed element is allocated, so the pointer is non-null even for an empty list,
    // which is sent with a count of 0.
    std::unique_ptr<PointPair[]> records(new PointPair[n ? n : 1]());
    for (size_t k = 0; k < n; ++k) {
        const PointRecord& c = pairs[k].controller;
        const PointRecord& a = pairs[k].auxiliary;
        records[k] = PointPair{c.x, c.y, a.x, a.y, 2};
    }
    MappingOptions options{};
    options.flags = MAPPING_SET_ADD_PAIRS;
    options.pairs = records.get();
    options.pairCount = static_cast<uint32_t>(n);
    return Mappel_SetOptions(context, &options);
}

int32_t CMappelWrapper::ComputeMapping(const PointPairList& pairs)
{
    // Without its camera records the context cannot map anything sensible.
    if (cameraResult < 0)
        return cameraResult;
    // Only a result of exactly -1 stops the generate step.
    if (SetPointPairs(pairs) == -1)
        return -1;
    MappingOptions options{};
    options.flags = MAPPING_SET_GENERATE;
    return Mappel_SetOptions(context, &options);
}

// The blob size is queried first, then a block of that size (at least one byte) is filled with the
// stamp and the blob. The copy is one zeroed byte longer than size. The table's old data is freed
// only once the copy exists, so on an allocation failure the table keeps its previous contents.
int32_t CMappelWrapper::GetMappingTable(PointTableBuffer* table)
{
    MappingStamp stamp;
    MakeMappingStamp(&stamp);
    MappingQuery query{};
    query.flags = MAPPING_GET_BLOB_SIZE;
    Mappel_GetOptions(context, &query);
    uint32_t s = query.blobSize;
    auto* block = static_cast<uint8_t*>(calloc(s ? s : 1, 1));
    if (!block)
        return -1;
    MappingOptions options{};
    options.flags = MAPPING_SET_STAMP | MAPPING_SET_SAVE_BLOB;
    options.stamp = &stamp;
    options.data = block;
    options.capacity = s;
    int32_t result = Mappel_SetOptions(context, &options);
    auto* copy = static_cast<uint8_t*>(calloc(static_cast<size_t>(s) + 1, 1));
    if (copy) {
        memcpy(copy, block, s);
        free(table->data);
        table->data = copy;
        table->size = s;
    } else {
        result = -1;
    }
    free(block);
    return result;
}

int32_t CMappelWrapper::FindMappingPoint(const PointPairList& pairs, int32_t x, int32_t y, int32_t* outX,
                                         int32_t* outY, int32_t direction, uint32_t flags)
{
    // The pairs are added again on every lookup. Once they are accepted, outX and outY are always
    // written, and they are zero where the library writes nothing.
    if (SetPointPairs(pairs) == -1)
        return -1;
    int32_t input[2] = {x, y};
    int32_t output[2] = {0, 0};
    int32_t result =
        Mappel_FindMappingPnt(context, input, output, direction, flags, MAPPING_MODE_TRIANGULATION);
    *outX = output[0];
    *outY = output[1];
    return result;
}
