// Point table generation.
#include "PointTableGenerator.h"

#include "DetachedWorker.h"
#include "QuillmapEvents.h"
#include "QuillmapModel.h"

#include <cstdlib>

void PointTableJob::SetCameras(const CameraEntry* controllerCamera, const CameraEntry* auxiliaryCamera)
{
    if (controllerCamera) {
        controller = *controllerCamera;
        if (controllerCamera->discoveryRecord)
            controllerRecord = *controllerCamera->discoveryRecord;
    }
    if (auxiliaryCamera) {
        auxiliary = *auxiliaryCamera;
        if (auxiliaryCamera->discoveryRecord)
            auxiliaryRecord = *auxiliaryCamera->discoveryRecord;
    }
    // A null camera leaves its copy default-built; either way each copy's discoveryRecord points
    // at the job's own record and its snapshot is null, so neither points back into the original
    // entries.
    controller.discoveryRecord = &controllerRecord;
    controller.snapshot = nullptr;
    auxiliary.discoveryRecord = &auxiliaryRecord;
    auxiliary.snapshot = nullptr;
}

bool MapJobPointsToCameras(PointTableJob* job)
{
    // Each side of the pairs in place; the lists only point into them.
    CPointList controller;
    CPointList auxiliary;
    for (PointPairCopy& pair : job->pairs) {
        controller.Append(&pair.controller);
        auxiliary.Append(&pair.auxiliary);
    }
    // MapPointsToCamera rewrites job->pairs through these pointers, so ComputeMapping later reads
    // camera coordinates; fullView is false, so points are only turned back, flipped and mirrored,
    // not scaled. The auxiliary side is mapped only if the controller side succeeded.
    return MapPointsToCamera(&controller, job->controllerRotation, false, job->controllerView,
                             job->controllerSize.x, job->controllerSize.y) &&
           MapPointsToCamera(&auxiliary, job->auxiliaryRotation, false, job->auxiliaryView,
                             job->auxiliarySize.x, job->auxiliarySize.y);
}

CPointTableGenerator::CPointTableGenerator(wxEvtHandler* target, std::unique_ptr<PointTableJob> work)
    : handler(target), job(std::move(work))
{}

CPointTableGenerator::~CPointTableGenerator() = default;

int32_t CPointTableGenerator::Generate(PointTableJob* job, PointTableBuffer* buffer)
{
    // A failed mapping returns -1 before any wrapper is made, leaving the buffer untouched.
    if (!MapJobPointsToCameras(job))
        return -1;
    CMappelWrapper wrapper(&job->controller, job->controllerSize, &job->auxiliary, job->auxiliarySize);
    int32_t result = wrapper.ComputeMapping(job->pairs);
    // The table is fetched only when the mapping computed, and its code becomes the run's result.
    if (result >= 0)
        result = wrapper.GetMappingTable(buffer);
    return result;
}

bool CPointTableGenerator::Start(std::unique_ptr<CPointTableGenerator> generator)
{
    return StartDetachedWorker(std::move(generator));
}

void CPointTableGenerator::Entry()
{
    auto* buffer = static_cast<PointTableBuffer*>(calloc(1, sizeof(PointTableBuffer)));
    int32_t result = buffer ? Generate(job.get(), buffer) : -1;
    // The job's copies are released on the worker thread before the event goes out.
    job.reset();
    // The buffer passes to the event; when posting fails it is freed here. A failed calloc posts a
    // null buffer with -1.
    if (!PostEventWithValue(handler, EVT_POINT_TABLE_GENERATED, buffer, CodeToValue(result)))
        FreePointTableBuffer(buffer);
}
