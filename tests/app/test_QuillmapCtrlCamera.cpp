// The controller's camera calls as the selection dialog makes them, headless
// against camsim: search, camera information, stopping the search.
#include "CamInfoTestSupport.h"
#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "QuillmapCtrl.h"
#include "QuillmapEvents.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The discovery stand-in's target hook; its header names its record like ours.
extern "C" int32_t ScoutelStandIn_SetTargets(const char* targets);

TEST(QuillmapCtrlCamera, SearchReadsEveryCameraFoundAndStopsAfterAtLeastASecond)
{
    // The simulator runs one controller and one auxiliary camera, so the search must report two
    // cameras found.
    CamSimProcess sim({"role=controller,name=ctrl", "role=auxiliary,name=aux"});
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ(ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim.DiscoveryPort())).c_str()), 0);
    RecordingHandler handler;
    std::vector<CameraEntry*> entries;
    {
        // No frame: nothing here needs a window.
        CQuillmapCtrl ctrl(nullptr);
        // A negative return from StartCameraSearch means the search did not start.
        EXPECT_GE(ctrl.StartCameraSearch(&handler), 0);
        ASSERT_TRUE(handler.WaitFor(
            [](const std::vector<PostedEvent>& events) {
                size_t found = 0;
                for (const auto& e : events) {
                    found += e.type == EVT_CAMERA_FOUND ? 1 : 0;
                }
                return found >= 2;
            },
            30));
        // Discovery is stopped before the camera information requests, so no further found events
        // mix with the report events checked below.
        EXPECT_EQ(ctrl.StopDiscovery(), 0);
        for (const auto& e : handler.Events()) {
            if (e.type != EVT_CAMERA_FOUND) {
                continue;
            }
            // What the dialog does with a found camera.
            CameraEntry* entry = NewCameraEntry();
            // Each found event carries its discovery record as client data. The entry keeps that
            // pointer, so it must stay valid until the entries are freed at the end.
            entry->discoveryRecord = static_cast<DiscoveryRecord*>(e.clientData);
            SysUtility_Strncpy(entry->user, "root", sizeof(entry->user));
            SysUtility_Strncpy(entry->password, "camsim", sizeof(entry->password));
            entries.push_back(entry);
            EXPECT_EQ(ctrl.RequestCameraInfo(entry), 0);
        }
        ASSERT_TRUE(WaitUntilFinished(handler, entries, 120));
        auto reports = ReportsByEntry(handler);
        for (CameraEntry* entry : entries) {
            // Each entry must get three reports, and the second must hold the camera result.
            ASSERT_EQ(reports[entry].size(), 3u) << entry->discoveryRecord->ipAddress;
            EXPECT_EQ(reports[entry][1].result->kind, INFO_RESULT_CAMERA);
        }

        auto stopping = std::chrono::steady_clock::now();
        ctrl.StopCameraSearch(&handler);
        ASSERT_TRUE(handler.WaitFor(
            [](const std::vector<PostedEvent>& events) {
                return events.back().type == EVT_CAMERA_SEARCH_STOPPED;
            },
            30));
        // The stopped event is the last one posted, and it comes no earlier than 1000 ms after the
        // stop request.
        EXPECT_GE(handler.Events().back().when - stopping, std::chrono::milliseconds(1000));
        // Once the stop is posted, no more events may arrive in the next 200 ms.
        size_t atStop = handler.Events().size();
        wxMilliSleep(200);
        EXPECT_EQ(handler.Events().size(), atStop);
        // The stopper thread ends right after posting.
        wxMilliSleep(100);
    }
    ScoutelStandIn_SetTargets(nullptr);
    FreeReports(handler);
    for (CameraEntry* entry : entries) {
        FreeCameraEntry(entry);
    }
}
