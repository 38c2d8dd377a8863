// The snapshot getter over a fake transport (buffer growth, end codes, the
// release before the report, destruction during the panorama wait), then over
// the real stand-in against camsim.
#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "QuillmapEvents.h"
#include "SnapshotGetter.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs one transfer step by step from the test: InitEx and ReadData only
// record what the getter asked for.
struct FakeTasquin {
    // The callback the getter handed to the latest InitEx or ReadData; Step clears it before
    // calling, so a non-null value after a step means the getter asked for more.
    TasquinCallback pending = nullptr;
    void* context = nullptr;
    // The buffer of the latest ReadData, which Step fills with the bytes it reports.
    uint8_t* block = nullptr;
    std::vector<std::string> urls;
    // Gets "release" from FakeReleaseTransfer and "report" from OrderHandler, so a test can check
    // which came first.
    std::vector<std::string> order;
    int initCalls = 0;
    int readResult = 0;  // what ReadData returns after the first read
    int reads = 0;
    // Set only by the destruction test; FakeRelease joins it, so deleting the getter blocks until
    // that callback returns.
    std::thread callbackThread;
};

// The fake API functions take no pointer to the fixture, so they reach it through this global,
// which is set in SetUp and cleared in TearDown.
FakeTasquin* g_fake = nullptr;
// Only its address is used, as a non-null agent handle.
int g_agent = 0;

int32_t FakeInitialize(TasquinAgent** agent, int32_t)
{
    *agent = reinterpret_cast<TasquinAgent*>(&g_agent);
    return 0;
}
int32_t FakeRelease(TasquinAgent** agent)
{
    // Like the library: waits for a callback that is still running.
    if (g_fake->callbackThread.joinable()) {
        g_fake->callbackThread.join();
    }
    *agent = nullptr;
    return 0;
}
int32_t FakeRemoveToken(TasquinAgent*, int32_t, TasquinToken*)
{
    return 0;
}
int32_t FakeSetConnURL(TasquinHttpRequest* request, const char* url, const char*, const char*, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t)
{
    SysUtility_Strncpy(request->url, url, sizeof(request->url));
    return 0;
}
int32_t FakeTouchToken(TasquinToken* token)
{
    // Every token the getter touches must carry a budget of 300000 ms and point to itself.
    EXPECT_EQ(token->budgetMs, 300000u);
    EXPECT_EQ(token->self, token);
    return 0;
}
int32_t FakeInitEx(TasquinAgent*, TasquinToken*, TasquinCallback callback, void* context,
                   const TasquinHttpRequest* request, TasquinTransfer* transfer, int32_t)
{
    g_fake->initCalls++;
    g_fake->urls.push_back(request->url);
    g_fake->pending = callback;
    g_fake->context = context;
    *transfer = 1;
    return 0;
}
int32_t FakeReadData(TasquinTransfer, void*, TasquinCallback callback, void* context, uint32_t size,
                     void* block, int32_t)
{
    // The getter always asks for blocks of 4096 bytes, and the capacity checks below rely on that
    // size.
    EXPECT_EQ(size, 4096u);
    // reads is bumped after the comparison, so the first read always succeeds. In the "no further
    // read" case, Step(0) arms read one, Step(0, 4096) delivers it, and read two returns -1 at
    // once.
    if (g_fake->reads++ > 0 && g_fake->readResult < 0) {
        return g_fake->readResult;
    }
    g_fake->pending = callback;
    g_fake->context = context;
    g_fake->block = static_cast<uint8_t*>(block);
    return 0;
}
int32_t FakeReleaseTransfer(TasquinTransfer* transfer)
{
    g_fake->order.push_back("release");
    *transfer = 0;
    return 0;
}

// Aggregate initialisation is positional, so these must stay in the order of TasquinApi's members.
const TasquinApi kFakeApi = {FakeInitialize, FakeRelease, FakeRemoveToken, FakeSetConnURL,
                             FakeTouchToken, FakeInitEx,  FakeReadData,    FakeReleaseTransfer};

// Notes when a report arrives relative to the transfer's release.
class OrderHandler : public RecordingHandler {
public:
    // Records the report before queueing it, so it lands after any release already recorded.
    void QueueEvent(wxEvent* event) override
    {
        g_fake->order.push_back("report");
        RecordingHandler::QueueEvent(event);
    }
};

class SnapshotGetterFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fake = &fake;
        // g_fake is set first because the fake API functions use it as soon as the getter calls
        // them.
        SetTasquinApiForTesting(&kFakeApi);
        entry = MakeEntry("127.0.0.1", 8080, "root", "pw");
    }
    void TearDown() override
    {
        FreeCameraEntry(entry);
        SetTasquinApiForTesting(nullptr);
        g_fake = nullptr;
    }
    // Delivers one step of the transfer to the callback the getter is waiting on.
    void Step(int32_t status, uint32_t bytes = 0, uint8_t fill = 0)
    {
        // A step with nothing pending means the getter issued no request or read, and the test
        // stops here.
        ASSERT_NE(fake.pending, nullptr);
        if (bytes > 0) {
            memset(fake.block, fill, bytes);
        }
        TasquinNotice notice = {&fake, fake.context, bytes, 0, status};
        TasquinCallback callback = fake.pending;
        // Cleared before the call, so whatever the callback registers through InitEx or ReadData
        // is what stays pending.
        fake.pending = nullptr;
        callback(&notice);
    }
    SnapshotResult* Result(RecordingHandler& handler)
    {
        std::vector<PostedEvent> events = handler.Events();
        // Each transfer must end in exactly one EVT_SNAPSHOT event; its client data is a
        // SnapshotResult that the caller deletes.
        EXPECT_EQ(events.size(), 1u);
        if (events.size() != 1) {
            return nullptr;
        }
        EXPECT_EQ(events[0].type, EVT_SNAPSHOT);
        return static_cast<SnapshotResult*>(events[0].clientData);
    }
    FakeTasquin fake;
    CameraEntry* entry = nullptr;
};

}  // namespace

TEST_F(SnapshotGetterFake, ABodyInThreePiecesGrowsTheBufferByDoubling)
{
    OrderHandler handler;
    CSnapshotGetter getter(&handler);
    // false selects the viewer path with streamid=0; the next test passes true and gets
    // /cgi-bin/video.jpg instead.
    ASSERT_EQ(getter.GetSnapshot(entry, false), 0);
    EXPECT_EQ(fake.urls.back(), "http://127.0.0.1:8080/cgi-bin/viewer/video.jpg?streamid=0");
    // The first step answers the request itself and carries no body.
    Step(0);
    Step(0, 4096, 'a');
    EXPECT_EQ(getter.GetCapacity(), 4096u);
    Step(0, 4096, 'b');
    EXPECT_EQ(getter.GetCapacity(), 8192u);
    Step(0, 1808, 'c');
    // 4096 + 4096 + 1808 = 10000 bytes overflow 8192, so the capacity doubles once more to 16384
    // rather than growing to the exact size.
    EXPECT_EQ(getter.GetCapacity(), 16384u);
    Step(TASQUIN_S_COMPLETE);
    SnapshotResult* result = Result(handler);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 0);
    ASSERT_EQ(result->count, 10000u);
    EXPECT_EQ(result->bytes[0], 'a');
    // Bytes 0..4095 came from the first piece, 4096..8191 from the second and 8192..9999 from the
    // third.
    EXPECT_EQ(result->bytes[4096], 'b');
    EXPECT_EQ(result->bytes[9999], 'c');
    delete result;
    // Released first, so the owner's next request cannot race the release.
    const std::vector<std::string> order = {"release", "report"};
    EXPECT_EQ(fake.order, order);
}

TEST_F(SnapshotGetterFake, EndCodesFailuresAndACutReadReportTheirStatusAndByteCount)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, uint32_t>> steps;  // status, bytes
        int readResult;
        int32_t status;
        uint32_t count;
    };
    // Each row lists the steps fed in and the status and byte count the report must carry. A
    // failure status in mid-body drops the bytes already read, while an end code or a refused read
    // keeps them.
    const Case cases[] = {
        {"end at the first read", {{0, 0}, {TASQUIN_S_COMPLETE, 0}}, 0, 0, 0},
        {"closed by the peer", {{0, 0}, {0, 100}, {TASQUIN_S_CLOSED, 0}}, 0, 0, 100},
        {"no further read", {{0, 0}, {0, 4096}}, -1, 0, 4096},
        {"not found", {{SNAPSHOT_PATH_NOT_FOUND, 0}}, 0, SNAPSHOT_PATH_NOT_FOUND, 0},
        {"failed read", {{0, 0}, {0, 10}, {(int32_t)0x800705B4, 0}}, 0, (int32_t)0x800705B4, 0},
    };
    for (const auto& c : cases) {
        RecordingHandler handler;
        // The fixture's fake outlives each getter, so its read count is reset for each case.
        fake.reads = 0;
        fake.readResult = c.readResult;
        CSnapshotGetter getter(&handler);
        ASSERT_EQ(getter.GetSnapshot(entry, true), 0) << c.name;
        for (const auto& step : c.steps) {
            Step(step.first, step.second, 'x');
        }
        SnapshotResult* result = Result(handler);
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        EXPECT_EQ(result->count, c.count) << c.name;
        // A picture without bytes is reported with a null buffer, never an empty allocation.
        EXPECT_EQ(result->bytes == nullptr, c.count == 0) << c.name;
        delete result;
    }
    EXPECT_EQ(fake.urls.back(), "http://127.0.0.1:8080/cgi-bin/video.jpg");
}

namespace {

size_t g_allocationLimit = 0;

// Refuses blocks above the limit, like a process near its memory limit.
void* LimitedAllocate(size_t size)
{
    // A limit of 0 refuses every request.
    return size > g_allocationLimit ? nullptr : malloc(size);
}

}  // namespace

TEST_F(SnapshotGetterFake, ABufferThatCannotGrowFailsThePictureWithOutOfMemory)
{
    struct Case {
        const char* name;
        size_t limit;
        int pieces;  // of 4096 bytes, read before the failing one
    };
    // With limit 0 the first block of 4096 bytes is refused. With 8192, the blocks of 4096 and
    // 8192 pass, and the doubling to 16384 for the 10000 bytes is refused.
    const Case cases[] = {
        {"the first block", 0, 0},
        {"the third piece", 8192, 2},
    };
    for (const auto& c : cases) {
        RecordingHandler handler;
        g_allocationLimit = c.limit;
        SetSnapshotAllocatorForTesting(&LimitedAllocate);
        CSnapshotGetter getter(&handler);
        ASSERT_EQ(getter.GetSnapshot(entry, false), 0) << c.name;
        Step(0);
        for (int i = 0; i < c.pieces; i++) {
            Step(0, 4096, 'a');
        }
        // In both cases this piece triggers the failing allocation.
        Step(0, 1808, 'c');
        // No read after the failure: the rest of the body is not wanted.
        EXPECT_EQ(fake.pending, nullptr) << c.name;
        SnapshotResult* result = Result(handler);
        // Restored before the asserts, since a failing ASSERT returns from the test and would
        // leave the limit in place for later tests.
        SetSnapshotAllocatorForTesting(nullptr);
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_EQ(result->status, (int32_t)0x80000002) << c.name;
        // On this failure the partial body is dropped and the count is reset to zero.
        EXPECT_EQ(result->bytes, nullptr) << c.name;
        EXPECT_EQ(result->count, 0u) << c.name;
        delete result;
    }
}

TEST_F(SnapshotGetterFake, AFailedPanoramaStartIsReportedWithoutAPictureRequest)
{
    RecordingHandler handler;
    CSnapshotGetter getter(&handler);
    ASSERT_EQ(getter.StartPanorama(entry), 0);
    // The failure status arrives on the start's own request, so no picture request follows it.
    Step((int32_t)0x80070084);
    SnapshotResult* result = Result(handler);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, (int32_t)0x80070084);
    delete result;
    EXPECT_EQ(fake.initCalls, 1);
}

TEST_F(SnapshotGetterFake, DestroyingTheGetterDuringThePanoramaWaitEndsTheWait)
{
    RecordingHandler handler;
    auto* getter = new CSnapshotGetter(&handler);
    ASSERT_EQ(getter->StartPanorama(entry), 0);
    // The start's answer arrives, and the getter then reads its body.
    Step(0);
    // The end of the start's body puts the library's thread into the wait.
    TasquinNotice notice = {&fake, fake.context, 0, 0, TASQUIN_S_COMPLETE};
    TasquinCallback callback = fake.pending;
    // Runs on its own thread because the callback that ends the start's body blocks in the wait
    // and does not return until the getter goes away.
    fake.callbackThread = std::thread([callback, notice] { callback(&notice); });
    // Gives that thread time to enter the wait before the delete.
    wxMilliSleep(200);
    // The destructor must end the wait; FakeRelease joins the callback thread, so a wait that does
    // not end would hang here.
    delete getter;
    EXPECT_EQ(fake.initCalls, 1);
    // A destroyed getter posts no report.
    EXPECT_TRUE(handler.Events().empty());
}

// ---- The real stand-in against camsim.

namespace {

bool IsJpeg(const SnapshotResult* result)
{
    // Checks for null and for more than two bytes before reading the two bytes a JPEG stream
    // starts with.
    return result != nullptr && result->count > 2 && result->bytes[0] == 0xFF && result->bytes[1] == 0xD8;
}

}  // namespace

TEST(SnapshotGetterCamsim, SnapshotsOverHttpAndHttpsAndANotFoundPath)
{
    CamSimProcess sim(
        {"role=controller,name=ctrl", "role=auxiliary,name=aux,fault=/cgi-bin/viewer/video.jpg:404"});
    ASSERT_TRUE(sim.ok());
    const CamSimCamera& ctrl = sim.Camera("ctrl");
    CameraEntry* entry = MakeEntry(ctrl.ip, ctrl.http, "root", "camsim");
    for (int https = 0; https < 2; https++) {
        // The first pass uses plain HTTP, the second HTTPS on the simulator's HTTPS port.
        entry->httpsEnabled = https;
        entry->httpsPort = ctrl.https;
        RecordingHandler handler;
        CSnapshotGetter getter(&handler);
        ASSERT_EQ(getter.GetSnapshot(entry, false), 0);
        ASSERT_TRUE(handler.WaitForCount(1, 60));
        auto* result = static_cast<SnapshotResult*>(handler.Events()[0].clientData);
        EXPECT_EQ(result->status, 0);
        EXPECT_TRUE(IsJpeg(result)) << "https " << https;
        delete result;
    }
    const CamSimCamera& aux = sim.Camera("aux");
    CameraEntry* auxEntry = MakeEntry(aux.ip, aux.http, "root", "camsim");
    RecordingHandler handler;
    CSnapshotGetter getter(&handler);
    // false selects the viewer path, which is the faulted one.
    ASSERT_EQ(getter.GetSnapshot(auxEntry, false), 0);
    ASSERT_TRUE(handler.WaitForCount(1, 60));
    auto* result = static_cast<SnapshotResult*>(handler.Events()[0].clientData);
    EXPECT_EQ(result->status, SNAPSHOT_PATH_NOT_FOUND);
    EXPECT_EQ(result->bytes, nullptr);
    delete result;
    FreeCameraEntry(auxEntry);
    FreeCameraEntry(entry);
}

TEST(SnapshotGetterCamsim, NoPanoramaYetThenStartAndThePictureTenSecondsLater)
{
    CamSimProcess sim({"role=auxiliary,name=aux"});
    ASSERT_TRUE(sim.ok());
    const CamSimCamera& aux = sim.Camera("aux");
    CameraEntry* entry = MakeEntry(aux.ip, aux.http, "root", "camsim");
    // Pan and tilt go into the start request's query, formatted with six decimals as checked
    // below.
    entry->panoramaSupported = 1;
    entry->snapshotMode = 1;
    entry->pan = 10.5;
    entry->tilt = -30.0;
    RecordingHandler handler;
    CSnapshotGetter getter(&handler);
    ASSERT_EQ(getter.GetFisheyeSnapshot(entry), 0);
    ASSERT_TRUE(handler.WaitForCount(1, 60));
    auto* empty = static_cast<SnapshotResult*>(handler.Events()[0].clientData);
    // A success without bytes: the camera holds no panorama yet.
    EXPECT_EQ(empty->status, 0);
    EXPECT_EQ(empty->count, 0u);
    delete empty;

    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(getter.StartPanorama(entry), 0);
    // The second event is the picture the getter fetches after the start and its wait.
    ASSERT_TRUE(handler.WaitForCount(2, 90));
    PostedEvent picture = handler.Events()[1];
    // Measured from just before StartPanorama to the time the handler recorded the event.
    EXPECT_GE(picture.when - started, std::chrono::seconds(10));
    auto* result = static_cast<SnapshotResult*>(picture.clientData);
    EXPECT_EQ(result->status, 0);
    EXPECT_TRUE(IsJpeg(result));
    delete result;
    EXPECT_EQ(sim.CountRequests(
                  "aux", "/cgi-bin/admin/panorama.cgi?action=start&panangle=10.500000&tiltangle=-30.000000"),
              1);
    // There are two fisheye requests: the empty one at the start of the test and the one after the
    // wait.
    EXPECT_EQ(sim.CountRequests("aux", "/cgi-bin/admin/panorama.cgi?get=fisheye"), 2);
    FreeCameraEntry(entry);
}

TEST(SnapshotGetterCamsim, DestroyedDuringThePanoramaWait)
{
    CamSimProcess sim({"role=auxiliary,name=aux"});
    ASSERT_TRUE(sim.ok());
    const CamSimCamera& aux = sim.Camera("aux");
    CameraEntry* entry = MakeEntry(aux.ip, aux.http, "root", "camsim");
    RecordingHandler handler;
    auto* getter = new CSnapshotGetter(&handler);
    ASSERT_EQ(getter->StartPanorama(entry), 0);
    // The start has reached the camera; a moment more and its answer is in
    // and the wait has begun. Destroyed earlier, the transfer is dropped
    // without a report, which the checks below hold to as well.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for up to 30 s until the simulator has seen the start request.
    while (sim.CountRequests("aux", "/cgi-bin/admin/panorama.cgi?action=start") == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        wxMilliSleep(20);
    }
    wxMilliSleep(500);
    delete getter;
    EXPECT_TRUE(handler.Events().empty());
    EXPECT_EQ(sim.CountRequests("aux", "/cgi-bin/admin/panorama.cgi?action=start"), 1);
    // No fisheye request is made, because destroying the getter ended the wait before the picture
    // was asked for.
    EXPECT_EQ(sim.CountRequests("aux", "/cgi-bin/admin/panorama.cgi?get=fisheye"), 0);
    FreeCameraEntry(entry);
}
