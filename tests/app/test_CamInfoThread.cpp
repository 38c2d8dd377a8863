// The camera-information pool against camsim: thread choice, the order of
// the reports, the values read, HTTPS, refused logins, the short snapshot
// path, stopping and restarting.
#include "CamInfoTestSupport.h"
#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "DetachedWorker.h"
#include "QuillmapEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The status value reported for a login the camera refuses, as the wrong-password test checks.
const int32_t kLoginRefused = (int32_t)0x80090009;

// Entries made by Add belong to the fixture and are freed in TearDown, not by the pool.
class CamInfoPool : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The getter goes first, before the reports and entries it was handed are freed.
        getter.reset();
        FreeReports(handler);
        for (CameraEntry* entry : entries) {
            FreeCameraEntry(entry);
        }
    }
    // Logs in as root with the camsim password unless told otherwise. With a non-empty firmware
    // the result carries no discovery record, because the identity is not read again; an empty
    // firmware makes the pool read the camera's identity.
    CameraEntry* Add(const CamSimCamera& cam, const char* password = "camsim", const char* firmware = "known")
    {
        entries.push_back(MakeEntry(cam.ip, cam.http, "root", password, firmware));
        return entries.back();
    }
    RecordingHandler handler;
    // The fixture's own pool; tests that need several fresh pools make their own.
    std::unique_ptr<CCameraInfoGetter> getter = std::make_unique<CCameraInfoGetter>();
    std::vector<CameraEntry*> entries;
};

// For INFO_RESULT_CAMERA reports, value carries a pointer to the CameraEntry holding the values
// read.
const CameraEntry* ResultEntry(const InfoReport& report)
{
    return reinterpret_cast<const CameraEntry*>(report.result->value);
}

}  // namespace

// Request i goes to thread i % 5, so requests 5 and 6 reuse threads 0 and 1. Each camera reports a
// status of 0, then its values, then a snapshot, in that order.
TEST_F(CamInfoPool, SevenRequestsGoRoundTheFiveThreadsAndReportInOrder)
{
    CamSimProcess sim({"role=controller,name=ctrl,hostname=fish", "role=auxiliary,name=aux,hostname=ptz"});
    ASSERT_TRUE(sim.ok());
    getter->Start(&handler);
    for (int i = 0; i < 7; i++) {
        getter->Request(Add(sim.Camera(i % 2 == 0 ? "ctrl" : "aux")));
    }
    // Waits until every entry has finished, with 120 as the limit.
    ASSERT_TRUE(WaitUntilFinished(handler, entries, 120));
    auto reports = ReportsByEntry(handler);
    for (int i = 0; i < 7; i++) {
        const std::vector<InfoReport>& r = reports[entries[i]];
        ASSERT_EQ(r.size(), 3u) << i;
        EXPECT_EQ(r[0].thread, getter->GetThreadId(i % 5)) << i;
        EXPECT_EQ(r[0].result->kind, INFO_RESULT_STATUS);
        EXPECT_EQ(r[0].result->value, 0);
        ASSERT_EQ(r[1].result->kind, INFO_RESULT_CAMERA);
        EXPECT_EQ(r[2].result->kind, INFO_RESULT_SNAPSHOT);
        const CameraEntry* values = ResultEntry(r[1]);
        // Found by discovery: the camera's own identity is not read again.
        EXPECT_EQ(values->discoveryRecord, nullptr);
        // Even requests went to ctrl, which camsim runs as the controller with host name fish; odd
        // ones went to aux.
        if (i % 2 == 0) {
            EXPECT_STREQ(values->hostName, "fish");
            EXPECT_EQ(values->role, 1);
            EXPECT_EQ(values->pictureWidth, 1920);
            EXPECT_EQ(values->radius, 940);
            EXPECT_EQ(values->panoramaSupported, 0);
            // A controller without panorama reports pan and tilt as -1.
            EXPECT_EQ(values->pan, -1.0);
            EXPECT_EQ(values->tilt, -1.0);
        } else {
            EXPECT_STREQ(values->hostName, "ptz");
            EXPECT_EQ(values->role, 2);
            EXPECT_EQ(values->maxPan, 360);
            EXPECT_EQ(values->panoramaSupported, 1);
            EXPECT_EQ(values->pan, 12.5);
            EXPECT_EQ(values->tilt, 45.0);
        }
        // The probe found HTTPS: the shared entry says so, the result too.
        const CamSimCamera& cam = sim.Camera(i % 2 == 0 ? "ctrl" : "aux");
        // The probe found HTTPS, and that result is written into the entry the caller passed, not
        // only into the reported copy.
        EXPECT_EQ(entries[i]->httpsEnabled, 1);
        EXPECT_EQ(entries[i]->httpsPort, cam.https);
        EXPECT_EQ(values->httpsEnabled, 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(r[2].result->value);
        ASSERT_NE(bytes, nullptr);
        // extra is more than two bytes, so reading the first two stays in range; FF D8 is how a
        // JPEG begins.
        ASSERT_GT(r[2].result->extra, 2);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
    }
    // Four of the seven requests went to ctrl (i = 0, 2, 4 and 6), each fetching at least one
    // snapshot.
    EXPECT_GE(sim.CountRequests("ctrl", "/cgi-bin/viewer/video.jpg"), 4);
    // Every snapshot answered with 200 went over TLS.
    for (const auto& line : sim.Lines("ctrl.log")) {
        if (line.find("video.jpg") != std::string::npos && line.find(" 200 ") != std::string::npos) {
            EXPECT_NE(line.find("tls=1"), std::string::npos) << line;
        }
    }
}

TEST_F(CamInfoPool, ARefusedLoginAndACameraKnownOnlyByAddress)
{
    // ctrl's policy names no HTTPS; aux is given a MAC that the identity read must return.
    CamSimProcess sim(
        {"role=controller,name=ctrl,https_policy=0", "role=auxiliary,name=aux,mac=001A2B3C4D5E"});
    ASSERT_TRUE(sim.ok());
    getter->Start(&handler);
    CameraEntry* refused = Add(sim.Camera("ctrl"), "wrong");
    // An empty firmware makes this camera known only by its address.
    CameraEntry* byAddress = Add(sim.Camera("aux"), "camsim", "");
    getter->Request(refused);
    getter->Request(byAddress);
    ASSERT_TRUE(WaitUntilFinished(handler, entries, 120));
    auto reports = ReportsByEntry(handler);
    // A refused login yields one status report with kLoginRefused and no values or snapshot, and
    // HTTPS stays off in the entry.
    ASSERT_EQ(reports[refused].size(), 1u);
    EXPECT_EQ(reports[refused][0].result->kind, INFO_RESULT_STATUS);
    EXPECT_EQ(reports[refused][0].result->value, kLoginRefused);
    EXPECT_EQ(refused->httpsEnabled, 0);

    ASSERT_EQ(reports[byAddress].size(), 3u);
    const CameraEntry* values = ResultEntry(reports[byAddress][1]);
    // The identity was read from the camera, with the MAC camsim was given.
    ASSERT_NE(values->discoveryRecord, nullptr);
    EXPECT_STREQ(values->discoveryRecord->firmwareVersion, "SD9364-HLVN-0105");
    EXPECT_STREQ(values->discoveryRecord->modelName, "SD9364");
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(memcmp(values->discoveryRecord->mac, mac, 6), 0);
    // What the dialog does with it.
    CopyCameraInfo(byAddress, values);
    EXPECT_STREQ(byAddress->discoveryRecord->modelName, "SD9364");
}

TEST_F(CamInfoPool, ANotFoundSnapshotIsTriedOnceOnTheShortPath)
{
    // short fails only on the first snapshot path; none fails on both paths.
    CamSimProcess sim(
        {"role=controller,name=short,fault=/cgi-bin/viewer/video.jpg:404",
         "role=controller,name=none,fault=/cgi-bin/viewer/video.jpg:404,fault=/cgi-bin/video.jpg:404"});
    ASSERT_TRUE(sim.ok());
    getter->Start(&handler);
    CameraEntry* shortPath = Add(sim.Camera("short"));
    CameraEntry* none = Add(sim.Camera("none"));
    getter->Request(shortPath);
    getter->Request(none);
    ASSERT_TRUE(WaitUntilFinished(handler, entries, 120));
    auto reports = ReportsByEntry(handler);
    ASSERT_EQ(reports[shortPath].size(), 3u);
    // The second path still yields a snapshot for short.
    EXPECT_NE(reports[shortPath][2].result->value, 0);
    EXPECT_GT(reports[shortPath][2].result->extra, 0);
    ASSERT_EQ(reports[none].size(), 3u);
    EXPECT_EQ(reports[none][2].result->kind, INFO_RESULT_SNAPSHOT);
    // none still gets its snapshot report, with no data and zero size, so it has three reports
    // like any other camera.
    EXPECT_EQ(reports[none][2].result->value, 0);
    EXPECT_EQ(reports[none][2].result->extra, 0);
    // Each path is asked exactly once, with no retry.
    EXPECT_EQ(sim.CountRequests("none", "/cgi-bin/viewer/video.jpg"), 1);
    EXPECT_EQ(sim.CountRequests("none", "/cgi-bin/video.jpg"), 1);
}

TEST_F(CamInfoPool, StopWithWaitingCamerasFreesNothingAndPostsNothingAfterwards)
{
    // quiet answers nothing at all, so its reads hang until the stop.
    CamSimProcess sim({"role=controller,name=ctrl", "role=auxiliary,name=quiet,fault=*:silent"});
    ASSERT_TRUE(sim.ok());
    getter->Start(&handler);
    for (int i = 0; i < 20; i++) {
        getter->Request(Add(sim.Camera(i % 2 == 0 ? "quiet" : "ctrl")));
    }
    // Stops at once, with requests still waiting and others still in progress.
    getter->Stop();
    size_t atStop = handler.Events().size();
    // 300 ms with no new events shows nothing is posted after Stop returns.
    wxMilliSleep(300);
    EXPECT_EQ(handler.Events().size(), atStop);
    // The entries are still ours: TearDown frees them (ASan sees any misuse).
    for (CameraEntry* entry : entries) {
        // The records are still set, so the pool did not free the entries it was handed.
        EXPECT_NE(entry->discoveryRecord, nullptr);
    }

    // A search can start again.
    CameraEntry* again = Add(sim.Camera("ctrl"));
    // The same getter starts again after Stop.
    getter->Start(&handler);
    getter->Request(again);
    ASSERT_TRUE(WaitUntilFinished(handler, {again}, 120));
    EXPECT_EQ(ReportsByEntry(handler)[again].size(), 3u);
}

TEST_F(CamInfoPool, AnHttpsCameraAddedByHandKeepsItsPortWhenTheProbeSaysNothing)
{
    // The policy answer names no HTTPS; the user chose HTTPS and typed its port.
    CamSimProcess sim({"role=auxiliary,name=aux,https_policy=0"});
    ASSERT_TRUE(sim.ok());
    const CamSimCamera& cam = sim.Camera("aux");
    CameraEntry* entry = Add(cam, "camsim", "");
    // HTTPS is chosen by hand with the camera's real HTTPS port.
    entry->httpsEnabled = 1;
    entry->httpsPort = cam.https;
    getter->Start(&handler);
    getter->Request(entry);
    ASSERT_TRUE(WaitUntilFinished(handler, entries, 120));
    auto reports = ReportsByEntry(handler);
    ASSERT_EQ(reports[entry].size(), 3u);
    EXPECT_EQ(reports[entry][1].result->kind, INFO_RESULT_CAMERA);
    // The typed port survives both in the reported values and in the caller's entry.
    EXPECT_EQ(ResultEntry(reports[entry][1])->httpsPort, cam.https);
    EXPECT_EQ(entry->httpsEnabled, 1);
    EXPECT_EQ(entry->httpsPort, cam.https);
    EXPECT_NE(reports[entry][2].result->value, 0);
    // Everything after the probe went over TLS.
    int tls = 0;
    for (const auto& line : sim.Lines("aux.log")) {
        // The probe (getparam_cache) and 401 answers are left out; every other line must show TLS,
        // and the count proves at least one line was checked.
        if (line.find("getparam_cache") == std::string::npos && line.find(" 401 ") == std::string::npos) {
            EXPECT_NE(line.find("tls=1"), std::string::npos) << line;
            tls++;
        }
    }
    EXPECT_GT(tls, 0);
}

TEST_F(CamInfoPool, StopEndsTheReadsOfCamerasThatFellSilentAfterTheOpen)
{
    // The open and the probe are answered; every value read after them is not.
    CamSimProcess sim(
        {"role=auxiliary,name=mute,fault=/cgi-bin/admin/getparam.cgi?capability:silent,"
         "fault=/cgi-bin/admin/getparam.cgi?videoin:silent,"
         "fault=/cgi-bin/admin/getparam.cgi?fisheyeinfo:silent,fault=/cgi-bin/camctrl:silent,"
         "fault=/cgi-bin/admin/panorama:silent"});
    ASSERT_TRUE(sim.ok());
    getter->Start(&handler);
    // Five requests, one for each thread.
    for (int i = 0; i < 5; i++) {
        getter->Request(Add(sim.Camera("mute")));
    }
    // Each thread is inside the first silent read, which waits the open's 60 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms, for at most 60 s, until each thread has sent its capability read.
    while (sim.CountRequests("mute", "/cgi-bin/admin/getparam.cgi?capability") < 5 &&
           std::chrono::steady_clock::now() < deadline) {
        wxMilliSleep(20);
    }
    ASSERT_EQ(sim.CountRequests("mute", "/cgi-bin/admin/getparam.cgi?capability"), 5);
    // Timing starts just before Stop, so only the stop itself is measured.
    auto stopping = std::chrono::steady_clock::now();
    getter->Stop();
    // A stop that does not cut the reads short waits out their 60 s; the
    // bound is well below that and far above a slow machine's stop.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(45));
    // Abandoned: connecting was reported, nothing else.
    size_t atStop = handler.Events().size();
    auto reports = ReportsByEntry(handler);
    for (CameraEntry* entry : entries) {
        // Each entry has only its connecting status, with no values or snapshot.
        ASSERT_EQ(reports[entry].size(), 1u);
        EXPECT_EQ(reports[entry][0].result->kind, INFO_RESULT_STATUS);
        EXPECT_EQ(reports[entry][0].result->value, 0);
    }
    // No later read was sent: the quit was seen between requests.
    EXPECT_EQ(sim.CountRequests("mute", "/cgi-bin/admin/getparam.cgi?capability_remotecamctrl_slave"), 0);
    // 300 ms with no new events shows the abandoned reads post nothing late.
    wxMilliSleep(300);
    EXPECT_EQ(handler.Events().size(), atStop);
}

// Pool threads the system refused: their cameras fail at once, the others
// are read, and the stop joins only the threads that ran.
TEST_F(CamInfoPool, ThreadsThatDidNotStartFailTheirCamerasAtOnce)
{
    struct Case {
        const char* name;
        // The index of the pool thread whose start is refused; failing lists the requests that go
        // to it (i % 5), so thread 3 fails only request 3 because 8 is past the seventh request.
        int refused;  // the pool start refused; -1: every start
        std::vector<int> failing;
    } cases[] = {
        {"thread 0", 0, {0, 5}},
        {"thread 1", 1, {1, 6}},
        {"thread 3", 3, {3}},
        {"every thread", -1, {0, 1, 2, 3, 4, 5, 6}},
    };
    CamSimProcess sim({"role=controller,name=ctrl,auth=none"});
    ASSERT_TRUE(sim.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler reported;
        auto pool = std::make_unique<CCameraInfoGetter>();
        size_t first = entries.size();
        if (c.refused < 0) {
            // The hooks apply only to this Start and are reset right after it, so the restart
            // later in the case starts every thread.
            SetThreadStartFailureForTesting(true);
        } else {
            RefuseThreadStartForTesting(c.refused);
        }
        pool->Start(&reported);
        SetThreadStartFailureForTesting(false);
        RefuseThreadStartForTesting(-1);
        std::vector<CameraEntry*> read;
        for (int i = 0; i < 7; i++) {
            CameraEntry* entry = Add(sim.Camera("ctrl"));
            bool fails = std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end();
            // A request whose thread did not start fails at once with SYS_E_NO_MEMORY and never
            // reports.
            EXPECT_EQ(pool->Request(entry), fails ? SYS_E_NO_MEMORY : 0) << i;
            if (!fails)
                read.push_back(entry);
        }
        for (int i = 0; i < 5; i++) {
            // Every thread but the refused one runs; with every start refused, none runs and each
            // id is 0.
            bool running = c.refused >= 0 && i != c.refused;
            EXPECT_EQ(pool->GetThreadId(i) != 0, running) << i;
        }
        ASSERT_TRUE(WaitUntilFinished(reported, read, 120));
        auto reports = ReportsByEntry(reported);
        for (int i = 0; i < 7; i++) {
            CameraEntry* entry = entries[first + i];
            const std::vector<InfoReport>& r = reports[entry];
            if (std::find(read.begin(), read.end(), entry) == read.end()) {
                EXPECT_TRUE(r.empty()) << i;
                continue;
            }
            ASSERT_EQ(r.size(), 3u) << i;
            // The requests that were read keep the i % 5 mapping to threads.
            EXPECT_EQ(r[0].thread, pool->GetThreadId(i % 5)) << i;
            EXPECT_EQ(r[1].result->kind, INFO_RESULT_CAMERA) << i;
        }
        // Joins none of the missing threads; a restart leaves none missing.
        pool->Stop();
        // With the hooks off, a restart starts all five threads.
        pool->Start(&reported);
        for (int i = 0; i < 5; i++)
            EXPECT_NE(pool->GetThreadId(i), 0u) << i;
        pool->Stop();
        // reported is local to the case, so its reports are freed before it goes out of scope.
        FreeReports(reported);
    }
}
