// Reading what a camera-information pool posted: the EVT_CAMERA_INFO records
// of each entry in order, freed with the fixture.
#pragma once

#include "CamInfoThread.h"
#include "RecordingHandler.h"

#include <map>
#include <vector>

struct InfoReport {
    CameraEntry* entry;
    CamInfoResult* result;
    wxThreadIdType thread;
    std::chrono::steady_clock::time_point when;
};

// The reports posted so far for each entry, in posting order.
std::map<CameraEntry*, std::vector<InfoReport>> ReportsByEntry(RecordingHandler& handler);

// Whether an entry's reports are complete: a failure, or 0 then a failure,
// or 0, a camera and a snapshot.
bool IsFinished(const std::vector<InfoReport>& reports);

// Waits until every entry has finished its reports, at most seconds.
bool WaitUntilFinished(RecordingHandler& handler, const std::vector<CameraEntry*>& entries, int seconds);

void FreeReports(RecordingHandler& handler);
