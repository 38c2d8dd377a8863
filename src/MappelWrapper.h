// The application's side of the Mappel library: the camera records and
// identities it is given, one mapping context per operation, and the buffer
// that carries a serialised table to the frame.
#pragma once

#include "CameraRecord.h"
#include "PointList.h"

#include "Mappel.h"

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <ctime>
#include <functional>

// Made zeroed by the generator; owned by the frame once posted.
struct PointTableBuffer {
    uint8_t* data;  // size + 1 bytes, the last one zero; null when generation failed
    uint32_t size;
};
void FreePointTableBuffer(PointTableBuffer* buffer);

// Generation refused before dividing by a zero picture width.
constexpr int32_t MAPPEL_WRAPPER_BAD_CAMERA = static_cast<int32_t>(0x80000003);

// Firmware text (at most 23 characters) and the MAC digits; the 12-byte bound
// keeps 11 of the 12, the layout the cameras have always received.
void BuildCameraIdentity(const CameraEntry* camera, CameraIdentity* identity);
// The fisheye record for a W x H snapshot; false when pictureWidth is 0.
bool BuildControllerRecord(const CameraEntry* camera, int32_t W, int32_t H, CameraRecord* record);
void BuildAuxiliaryRecord(const CameraEntry* camera, int32_t W, int32_t H, CameraRecord* record);

// Local time with milliseconds; tests fix it.
struct StampTime {
    struct tm local;
    int32_t milliseconds;
};
using StampClock = std::function<StampTime()>;
StampClock SetStampClock(StampClock clock);
void MakeMappingStamp(MappingStamp* stamp);

class CMappelWrapper {
public:
    // The cameras' snapshot sizes come from their pictures.
    CMappelWrapper(const CameraEntry* controller, const CameraEntry* auxiliary);
    // For copies without pictures (the generator thread's).
    CMappelWrapper(const CameraEntry* controller, const wxSize& controllerSize, const CameraEntry* auxiliary,
                   const wxSize& auxiliarySize);
    virtual ~CMappelWrapper();
    CMappelWrapper(const CMappelWrapper&) = delete;
    CMappelWrapper& operator=(const CMappelWrapper&) = delete;

    int32_t GetCameraResult() const { return cameraResult; }
    int32_t SetPointPairs(const PointPairList& pairs);
    int32_t ComputeMapping(const PointPairList& pairs);
    int32_t GetMappingTable(PointTableBuffer* table);
    int32_t FindMappingPoint(const PointPairList& pairs, int32_t x, int32_t y, int32_t* outX, int32_t* outY,
                             int32_t direction, uint32_t flags);

private:
    int32_t SetCameras(const CameraEntry* controller, const wxSize& controllerSize,
                       const CameraEntry* auxiliary, const wxSize& auxiliarySize);

    MappingContext* context = nullptr;
    int32_t cameraResult = -1;
};
