// The worker that turns the points into a mapping table for an upload. It
// works only on copies the GUI thread made before it started, and posts
// exactly one EVT_POINT_TABLE_GENERATED with a PointTableBuffer.
#pragma once

#include "CameraRecord.h"
#include "MappelWrapper.h"
#include "PointList.h"
#include "PointTransform.h"

#include <memory>

class wxEvtHandler;

// Everything the generator reads, copied on the GUI thread.
struct PointTableJob {
    PointTableJob() = default;
    ~PointTableJob() = default;
    PointTableJob(const PointTableJob&) = delete;
    PointTableJob& operator=(const PointTableJob&) = delete;

    // Copies the camera values; the copies point at the job's own discovery
    // records and carry no picture.
    void SetCameras(const CameraEntry* controllerCamera, const CameraEntry* auxiliaryCamera);

    // The pairs at their picture positions (CQuillmapModel::CopyPicturePairs),
    // which the views below, sized as that picture is shown, map to the cameras.
    PointPairList pairs;
    CameraEntry controller;
    CameraEntry auxiliary;
    DiscoveryRecord controllerRecord{};
    DiscoveryRecord auxiliaryRecord{};
    wxSize controllerSize;  // camera pictures
    wxSize auxiliarySize;
    ViewState controllerView{};
    ViewState auxiliaryView{};
    int32_t controllerRotation = 0;
    int32_t auxiliaryRotation = 0;
};

// Maps the job's points to camera-picture pixels; false when a size is bad.
bool MapJobPointsToCameras(PointTableJob* job);

// Runs on a detached std::thread: wx's detached threads race on their own
// mutex when they end before Run() returns.
class CPointTableGenerator {
public:
    CPointTableGenerator(wxEvtHandler* handler, std::unique_ptr<PointTableJob> job);
    ~CPointTableGenerator();

    // Starts the thread, which takes the generator; false when none started.
    static bool Start(std::unique_ptr<CPointTableGenerator> generator);
    // The whole run; Entry calls it on the thread.
    static int32_t Generate(PointTableJob* job, PointTableBuffer* buffer);
    // Generates and posts the one EVT_POINT_TABLE_GENERATED.
    void Entry();

private:
    wxEvtHandler* handler;
    std::unique_ptr<PointTableJob> job;
};
