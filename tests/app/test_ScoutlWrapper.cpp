// Discovery: the wrapper's call sequence over a fake library, the real
// stand-in against camsim, and the search stopper's timing. The library's
// header names its record like ours, so this file sees only the library's.
#include "CamSimProcess.h"
#include "QuillmapEvents.h"
#include "RecordingHandler.h"
#include "ScoutlWrapper.h"
#include "SysUtility.h"

#include "Scoutel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace {

// Records each call the wrapper makes through the fake table and holds what the fakes return. The
// i-th create try returns createResults[i] when that entry is negative; a try past the vector's
// end succeeds, so {kPortInUse} means one failure and then a success.
struct FakeScoutel {
    std::vector<int32_t> createResults;  // one per try; then success
    std::vector<int> ports;
    int setCallbackCalls = 0;
    int32_t startResult = 0;
    int discoveryCalls = 0;
    int byMacCalls = 0;
    int stopCalls = 0;
    int closeCalls = 0;
};

// The fakes are plain function pointers with no context argument, so they reach the running test's
// record through this pointer. It is only valid between SetUp and TearDown.
FakeScoutel* g_fake = nullptr;

int32_t FakeCreate(uint32_t* handle, const void* params)
{
    const auto* p = static_cast<const ScoutelCreateParams*>(params);
    // The reserved fields of the create parameters must reach the library as zero on every try.
    EXPECT_EQ(p->reserved0, 0u);
    EXPECT_EQ(p->reserved1, 0u);
    EXPECT_EQ(p->reserved2, 0u);
    // The index is the number of tries made before this one, because every try pushes its port.
    // With createResults = {kPortInUse}, try 0 fails and try 1 gets handle 7.
    size_t index = g_fake->ports.size();
    g_fake->ports.push_back(p->localPort);
    if (index < g_fake->createResults.size() && g_fake->createResults[index] < 0) {
        return g_fake->createResults[index];
    }
    *handle = 7;
    return 0;
}
int32_t FakeSetCallback(uint32_t handle, void*, int (*)(void*, int32_t, const void*))
{
    // 7 is the only handle FakeCreate hands out, so a callback set on any other handle fails here.
    EXPECT_EQ(handle, 7u);
    g_fake->setCallbackCalls++;
    return 0;
}
int32_t FakeStart(uint32_t)
{
    // This is not counted: a negative startResult checks that the wrapper stops before any request
    // is sent.
    return g_fake->startResult;
}
int32_t FakeDiscovery(uint32_t)
{
    g_fake->discoveryCalls++;
    // 5 and 6 are returned only by these two fakes, so a test can see that the wrapper passes the
    // library's own result back.
    return 5;
}
int32_t FakeByMac(uint32_t, const char*)
{
    g_fake->byMacCalls++;
    return 6;
}
int32_t FakeStop(uint32_t)
{
    g_fake->stopCalls++;
    return 0;
}
int32_t FakeClose(uint32_t* handle)
{
    g_fake->closeCalls++;
    *handle = 0;
    return 0;
}

// These are positional, so they must follow ScoutelApi's member order.
const ScoutelApi kFakeApi = {FakeCreate, FakeSetCallback, FakeStart, FakeDiscovery,
                             FakeByMac,  FakeStop,        FakeClose};

class ScoutlWrapperFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_fake is set before the table is installed and cleared after it is removed, so no fake
        // ever runs with a null record.
        g_fake = &fake;
        SetScoutelApiForTesting(&kFakeApi);
    }
    void TearDown() override
    {
        SetScoutelApiForTesting(nullptr);
        g_fake = nullptr;
    }
    FakeScoutel fake;
};

const int32_t kPortInUse = (int32_t)0x80F10004;

}  // namespace

TEST_F(ScoutlWrapperFake, TenFailedTriesReturnTheLastCodeWithoutACallback)
{
    // Nine port-in-use results and then a different code on the tenth try: the wrapper must stop
    // at ten tries and report the tenth try's code, not the first's.
    fake.createResults = std::vector<int32_t>(9, kPortInUse);
    fake.createResults.push_back((int32_t)0x80F10003);
    CScoutlWrapper wrapper;
    RecordingHandler handler;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wrapper.Create(&handler), (int32_t)0x80F10003);
    // Ten pauses of 300 ms, the last one too.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(fake.ports.size(), 10u);
    for (int port : fake.ports) {
        // Every try's local port must fall in 9000 to 9999.
        EXPECT_GE(port, 9000);
        EXPECT_LE(port, 9999);
    }
    EXPECT_EQ(fake.setCallbackCalls, 0);
    // Nothing was made, so closing calls nothing.
    EXPECT_EQ(wrapper.Close(), 0);
    EXPECT_EQ(fake.closeCalls, 0);
}

TEST_F(ScoutlWrapperFake, AFailedTryThenASuccessRegistersTheCallbackOnce)
{
    fake.createResults = {kPortInUse};
    CScoutlWrapper wrapper;
    RecordingHandler handler;
    EXPECT_EQ(wrapper.Create(&handler), 0);
    // Two ports mean two create tries, and the callback is registered only after the one that
    // succeeded.
    EXPECT_EQ(fake.ports.size(), 2u);
    EXPECT_EQ(fake.setCallbackCalls, 1);
    EXPECT_EQ(wrapper.Discover(), 5);
    EXPECT_EQ(wrapper.DiscoverByMac("0002D1000010"), 6);
    EXPECT_EQ(wrapper.Close(), 0);
    // The second Close must call nothing more, so stopCalls and closeCalls stay at 1.
    EXPECT_EQ(wrapper.Close(), 0);
    EXPECT_EQ(fake.stopCalls, 1);
    EXPECT_EQ(fake.closeCalls, 1);
}

TEST_F(ScoutlWrapperFake, AFailedStartSendsNoRequest)
{
    fake.startResult = (int32_t)0x80F10005;
    CScoutlWrapper wrapper;
    RecordingHandler handler;
    ASSERT_EQ(wrapper.Create(&handler), 0);
    // Both requests return Start's failure code unchanged, and neither one reaches the library.
    EXPECT_EQ(wrapper.Discover(), (int32_t)0x80F10005);
    EXPECT_EQ(wrapper.DiscoverByMac("0002D1000010"), (int32_t)0x80F10005);
    EXPECT_EQ(fake.discoveryCalls, 0);
    EXPECT_EQ(fake.byMacCalls, 0);
    wrapper.Close();
}

// ---- The real stand-in against camsim's discovery responder.

namespace {

std::string MacText(const PostedEvent& e)
{
    // The record comes as clientData. Its bytes 44 to 49 become twelve upper-case hex digits, and
    // the thirteenth char holds the terminator.
    const auto* record = static_cast<const uint8_t*>(e.clientData);
    char text[13];
    SysUtility_Snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", record[44], record[45], record[46],
                        record[47], record[48], record[49]);
    return text;
}

void FreeAll(const std::vector<PostedEvent>& events)
{
    for (const auto& e : events) {
        // Every posted event carries its own copy of a record, which the test must free itself.
        FreeDiscoveryCopy(e.clientData);
    }
}

}  // namespace

TEST(ScoutlWrapperCamsim, FindsEveryCameraAndByMacOnlyTheOne)
{
    CamSimProcess sim({"role=controller,name=c0", "role=auxiliary,name=a1", "role=auxiliary,name=a2"});
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ(ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim.DiscoveryPort())).c_str()), 0);
    {
        RecordingHandler handler;
        CScoutlWrapper wrapper;
        ASSERT_GE(wrapper.Create(&handler), 0);
        const std::set<std::string> expected = {sim.Camera("c0").mac, sim.Camera("a1").mac,
                                                sim.Camera("a2").mac};
        auto macsOf = [](const std::vector<PostedEvent>& events) {
            std::set<std::string> macs;
            for (const auto& e : events)
                macs.insert(MacText(e));
            return macs;
        };
        EXPECT_GE(wrapper.Discover(), 0);
        // The local port is picked at random, so a late answer to another
        // program's earlier search can arrive too: wait for every camera,
        // not for a count of answers.
        EXPECT_TRUE(handler.WaitFor(
            [&](const std::vector<PostedEvent>& events) { return macsOf(events) == expected; }, 30));
        EXPECT_EQ(wrapper.Close(), 0);
        for (const auto& e : handler.Events())
            EXPECT_EQ(e.type, EVT_CAMERA_FOUND);
        EXPECT_EQ(macsOf(handler.Events()), expected);
        FreeAll(handler.Events());
    }
    {
        RecordingHandler handler;
        CScoutlWrapper wrapper;
        ASSERT_GE(wrapper.Create(&handler), 0);
        EXPECT_EQ(wrapper.DiscoverByMac(sim.Camera("a1").mac.c_str()), 0);
        // One answer is enough to wait for, but every event that came must name a1; none may come
        // from c0 or a2.
        EXPECT_TRUE(handler.WaitForCount(1, 30));
        EXPECT_EQ(wrapper.Close(), 0);
        for (const auto& e : handler.Events()) {
            EXPECT_EQ(MacText(e), sim.Camera("a1").mac);
        }
        FreeAll(handler.Events());
    }
    ScoutelStandIn_SetTargets(nullptr);
}

TEST(ScoutlWrapperCamsim, NothingArrivesAfterClose)
{
    CamSimProcess sim(
        {"role=controller,name=c0,discovery_repeat=5", "role=auxiliary,name=a1,discovery_repeat=5"});
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ(ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim.DiscoveryPort())).c_str()), 0);
    // There are twenty rounds of two searches each against cameras set to repeat their answers.
    // The count taken at Close must still hold after 20 ms.
    for (int i = 0; i < 20; i++) {
        RecordingHandler handler;
        CScoutlWrapper wrapper;
        ASSERT_GE(wrapper.Create(&handler), 0);
        wrapper.Discover();
        wrapper.Discover();
        EXPECT_EQ(wrapper.Close(), 0);
        size_t atClose = handler.Events().size();
        wxMilliSleep(20);
        EXPECT_EQ(handler.Events().size(), atClose);
        FreeAll(handler.Events());
    }
    ScoutelStandIn_SetTargets(nullptr);
}

// ---- The search stopper.

TEST(CStopSearchCameraThread, AQuickStopStillTakesAFullSecondMore)
{
    // stopMs is how long the stop call takes; sleeps says whether the stopper must then add its
    // own whole second.
    struct Case {
        int stopMs;
        bool sleeps;
    };
    // With a 200 ms stop, the event comes at least 1200 ms after the start and 1000 ms after the
    // stop. With a 1500 ms stop, it comes at least 1500 ms after the start but less than 1000 ms
    // after the stop.
    const Case cases[] = {{200, true}, {1500, false}};
    for (const auto& c : cases) {
        RecordingHandler handler;
        std::atomic<int64_t> stopReturned{0};
        auto started = std::chrono::steady_clock::now();
        // The thread is made with new and never deleted here, since a detached wxThread is given
        // over to the thread itself.
        auto* thread = new CStopSearchCameraThread(&handler, [&] {
            wxMilliSleep(c.stopMs);
            // The time is kept as a raw steady_clock tick count, because an atomic needs a plain
            // integer. It is compared with the event's tick count below.
            stopReturned = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
        ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
        ASSERT_TRUE(handler.WaitForCount(1, 30));
        PostedEvent e = handler.Events()[0];
        EXPECT_EQ(e.type, EVT_CAMERA_SEARCH_STOPPED);
        // The stopped event carries no record, so there is nothing to free.
        EXPECT_EQ(e.clientData, nullptr);
        EXPECT_GE(e.when - started, std::chrono::milliseconds(c.sleeps ? 1200 : 1500)) << c.stopMs;
        // This is in steady_clock ticks, since both ends come from the same clock; it is turned
        // back into a duration for the checks.
        auto afterStop = e.when.time_since_epoch().count() - stopReturned.load();
        if (c.sleeps) {
            // A whole second after the stop, not the rest of one.
            EXPECT_GE(std::chrono::steady_clock::duration(afterStop), std::chrono::milliseconds(1000));
        } else {
            // No second of its own: that would make it at least 1000 ms.
            EXPECT_LT(std::chrono::steady_clock::duration(afterStop), std::chrono::milliseconds(1000));
        }
        // The detached thread ends right after posting.
        wxMilliSleep(100);
    }
}
