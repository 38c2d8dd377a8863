// Sorting a pool's reports by entry.
#include "CamInfoTestSupport.h"

#include "QuillmapEvents.h"

// Groups the EVT_CAMERA_INFO events by the entry in their client data, reading the result record's
// pointer from the extra field. Within each entry the order is that of Events(), so posting order
// is kept.
std::map<CameraEntry*, std::vector<InfoReport>> ReportsByEntry(RecordingHandler& handler)
{
    std::map<CameraEntry*, std::vector<InfoReport>> reports;
    for (const auto& e : handler.Events()) {
        if (e.type != EVT_CAMERA_INFO) {
            continue;
        }
        auto* entry = static_cast<CameraEntry*>(e.clientData);
        reports[entry].push_back({entry, reinterpret_cast<CamInfoResult*>(e.extra), e.thread, e.when});
    }
    return reports;
}

bool IsFinished(const std::vector<InfoReport>& reports)
{
    // An entry with no reports yet is unfinished.
    if (reports.empty()) {
        return false;
    }
    const CamInfoResult* first = reports[0].result;
    if (first->kind == INFO_RESULT_STATUS && first->value != 0) {
        return true;
    }
    // A leading 0 status followed by a failure status ends the entry. Otherwise three reports (0,
    // camera, snapshot) are needed, so [status 0, camera] still returns false.
    if (reports.size() >= 2 && reports[1].result->kind == INFO_RESULT_STATUS) {
        return true;
    }
    return reports.size() >= 3;
}

bool WaitUntilFinished(RecordingHandler& handler, const std::vector<CameraEntry*>& entries, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        // The count is taken before the snapshot is read, so an event that lands in between makes
        // WaitForCount return at once instead of being missed.
        size_t seen = handler.Events().size();
        auto reports = ReportsByEntry(handler);
        bool all = true;
        for (CameraEntry* entry : entries) {
            // Indexing with operator[] adds an empty list for an entry that has reported nothing,
            // which counts as unfinished.
            all = all && IsFinished(reports[entry]);
        }
        if (all) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Waits at most one second per pass, so the deadline is checked again even when no event
        // arrives.
        handler.WaitForCount(seen + 1, 1);
    }
}

// Frees each result record, so any InfoReport taken earlier points at freed memory after this
// call.
void FreeReports(RecordingHandler& handler)
{
    for (const auto& e : handler.Events()) {
        if (e.type == EVT_CAMERA_INFO) {
            FreeCamInfoResult(reinterpret_cast<CamInfoResult*>(e.extra));
        }
    }
}
