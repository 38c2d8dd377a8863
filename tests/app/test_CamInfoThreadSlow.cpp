// A camera that never answers: reported once after the probe doublings, and
// the next silent camera on that thread after one long probe. Slow by nature.
#include "CamInfoTestSupport.h"
#include "CamSimProcess.h"
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

TEST(CamInfoPoolSlow, ASilentCameraIsReportedOnceAfterTheProbeDoublings)
{
    CamSimProcess sim({"role=controller,name=ctrl", "role=auxiliary,name=quiet,fault=*:silent"});
    ASSERT_TRUE(sim.ok());
    RecordingHandler handler;
    std::vector<CameraEntry*> entries;
    auto entry = [&](const char* name) {
        const CamSimCamera& cam = sim.Camera(name);
        entries.push_back(MakeEntry(cam.ip, cam.http, "root", "camsim", "known"));
        return entries.back();
    };
    {
        CCameraInfoGetter getter;
        auto started = std::chrono::steady_clock::now();
        getter.Start(&handler);
        CameraEntry* first = entry("quiet");
        getter.Request(first);
        for (int i = 0; i < 4; i++) {
            getter.Request(entry("ctrl"));
        }
        // Queued on thread 0 behind the first silent camera.
        CameraEntry* second = entry("quiet");
        getter.Request(second);
        ASSERT_TRUE(WaitUntilFinished(handler, entries, 120));
        auto reports = ReportsByEntry(handler);
        ASSERT_EQ(reports[first].size(), 1u);
        EXPECT_EQ(reports[first][0].result->value, (int32_t)0x80090008);
        // 500 + 1000 + 2000 + 4000 + 8000 + 10000 ms of probes.
        EXPECT_GE(reports[first][0].when - started, std::chrono::milliseconds(25500));
        ASSERT_EQ(reports[second].size(), 1u);
        EXPECT_EQ(reports[second][0].result->value, (int32_t)0x80090008);
        // The put-back camera went first; the next one had one 10 s probe:
        // six probes for the first, one for the second, not six again. (A
        // probe whose time ran out before it was sent is not logged.)
        EXPECT_LE(sim.CountRequests("quiet", "/cgi-bin/admin/getparam_cache.cgi"), 7);
        auto gap = reports[second][0].when - reports[first][0].when;
        EXPECT_GE(gap, std::chrono::milliseconds(10000));
        // Doubling again from 500 ms would take 25.5 s.
        EXPECT_LT(gap, std::chrono::milliseconds(25500));
    }
    FreeReports(handler);
    for (CameraEntry* e : entries) {
        FreeCameraEntry(e);
    }
}
