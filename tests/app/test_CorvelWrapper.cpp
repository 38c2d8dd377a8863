// The device-management wrapper: its read and write rules over a fake
// library, then the real stand-in against camsim.
#include "CamSimProcess.h"
#include "CameraTestSupport.h"
#include "CorvelWrapper.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A scripted library: answers by value name, records what it is asked.
struct FakeCorvel {
    struct Answer {
        int32_t result;
        std::string text;
    };
    // Answers for GetValueByName, keyed by value name. A name that is not here makes the fake
    // return the negative code 0x8009000B.
    std::map<std::string, Answer> values;
    // Answers for SendRead, keyed by the full path and query. A query that is not here returns
    // 0x80070083, the same value as kFail.
    std::map<std::string, Answer> requests;
    // Returned by SetDeviceProperty. A negative value here lets a test stop an open at its first
    // step.
    int32_t propertyResult = 0;
    // The default -1 never equals an index, so by default no staged value fails.
    int32_t stageFailsAt = -1;  // index of the SetValueByName that fails
    bool initialFails = false;
    // Call counters. Tests compare them before and after a wrapper call to prove what was or was
    // not reached.
    int openBlockCalls = 0;
    int readCalls = 0;
    int updateCalls = 0;
    int freedOperations = 0;
    // Each SetValueByName as "name=value", in call order. A value is pushed before its result is
    // decided, so the failing one is listed too.
    std::vector<std::string> staged;
};

// Set in SetUp and cleared in TearDown. Every fake dereferences it, so the fake table may only be
// driven from inside a CorvelWrapperFake test.
FakeCorvel* g_fake = nullptr;
// Only its address is used, as a non-null handle for the library, the device and each operation.
// Its value is never read.
int g_dummy = 0;

// When initialFails is set it returns -1 before the version checks. Otherwise it checks the
// version block the wrapper passes and hands out the dummy handle.
int32_t FakeInitial(CorvelLibrary** library, int32_t, int32_t, const CorvelVersion* version)
{
    if (g_fake->initialFails) {
        return -1;
    }
    EXPECT_EQ(version->version, 0x30003u);
    EXPECT_EQ(version->revision, 2u);
    *library = reinterpret_cast<CorvelLibrary*>(&g_dummy);
    return 0;
}
int32_t FakeRelease(CorvelLibrary** library)
{
    *library = nullptr;
    return 0;
}
int32_t FakeCreateDevice(CorvelLibrary*, CorvelDevice** device)
{
    *device = reinterpret_cast<CorvelDevice*>(&g_dummy);
    return 0;
}
int32_t FakeDeleteDevice(CorvelDevice** device)
{
    *device = nullptr;
    return 0;
}
int32_t FakeSetDeviceProperty(CorvelDevice*, const DeviceConnectProps*)
{
    return g_fake->propertyResult;
}
int32_t FakeOpenDeviceBlock(CorvelDevice*, char*, uint32_t)
{
    g_fake->openBlockCalls++;
    return 0;
}
int32_t FakeOpenDevice(CorvelDevice*, const CorvelOpenCallbackRecord*)
{
    return 0;
}
// The wrapper must offer exactly 4096 bytes. Text and its terminator are copied only on a
// non-negative result, so a failing answer leaves the caller's buffer as it was. The length
// excludes the terminator: "940" gives 3.
int32_t FakeGetValueByName(CorvelDevice*, const char* name, char* buffer, uint32_t* length)
{
    EXPECT_EQ(*length, 4096u) << name;
    auto it = g_fake->values.find(name);
    if (it == g_fake->values.end()) {
        return (int32_t)0x8009000B;
    }
    if (it->second.result >= 0) {
        memcpy(buffer, it->second.text.c_str(), it->second.text.size() + 1);
        *length = static_cast<uint32_t>(it->second.text.size());
    }
    return it->second.result;
}
// The index counts staged values since the last clear of staged. With stageFailsAt = 3, the fourth
// call fails and the first three succeed.
int32_t FakeSetValueByName(CorvelDevice*, const char* name, const char* value, int32_t flags)
{
    EXPECT_EQ(flags, 1);
    int index = static_cast<int>(g_fake->staged.size());
    g_fake->staged.push_back(std::string(name) + "=" + value);
    return index == g_fake->stageFailsAt ? (int32_t)0x80090001 : 0;
}
int32_t FakeUpdate(CorvelDevice*)
{
    g_fake->updateCalls++;
    return 0;
}
int32_t FakeSendHttpCommandBlock(CorvelDevice*, const char*, int32_t)
{
    return 0;
}
// An operation handle is handed out before the lookup, even for an unknown query. That lets a test
// check that every read, failed or not, is freed. The text is copied without a terminator, and the
// length is its byte count.
int32_t FakeSendRead(CorvelDevice*, const char* pathQuery, int32_t, char* buffer, uint32_t* length,
                     CorvelOperation** operation)
{
    g_fake->readCalls++;
    *operation = reinterpret_cast<CorvelOperation*>(&g_dummy);
    auto it = g_fake->requests.find(pathQuery);
    if (it == g_fake->requests.end()) {
        return (int32_t)0x80070083;
    }
    memcpy(buffer, it->second.text.data(), it->second.text.size());
    *length = static_cast<uint32_t>(it->second.text.size());
    return it->second.result;
}
// Shares FakeSendRead's lookup and its readCalls counter, so the HTTPS probe is answered from the
// same requests map.
int32_t FakeSendReadEx(CorvelLibrary*, const DeviceConnectProps*, const char* pathQuery, int32_t,
                       char* buffer, uint32_t* length, uint32_t)
{
    return FakeSendRead(nullptr, pathQuery, 0, buffer, length, reinterpret_cast<CorvelOperation**>(&buffer));
}
// Counts frees so a test can match them against readCalls.
int32_t FakeFreeOperator(CorvelDevice*, CorvelOperation*)
{
    g_fake->freedOperations++;
    return 0;
}

// Positional: each fake must sit at the place of its field in CorvelApi. The final entry is left
// null.
const CorvelApi kFakeApi = {
    FakeInitial,
    FakeRelease,
    FakeCreateDevice,
    FakeDeleteDevice,
    FakeSetDeviceProperty,
    FakeOpenDeviceBlock,
    FakeOpenDevice,
    FakeGetValueByName,
    FakeSetValueByName,
    FakeUpdate,
    FakeSendHttpCommandBlock,
    FakeSendRead,
    FakeSendReadEx,
    FakeFreeOperator,
    nullptr,
};

// Installs the fake table for each test and removes it afterwards. gtest builds a new fixture per
// test, so fake starts empty every time.
class CorvelWrapperFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before any wrapper call goes through the table, since the fakes read it.
        g_fake = &fake;
        SetCorvelApiForTesting(&kFakeApi);
    }
    void TearDown() override
    {
        SetCorvelApiForTesting(nullptr);
        g_fake = nullptr;
    }
    FakeCorvel fake;
};

// Equals the code FakeSendRead returns for a query with no scripted answer, so a missing request
// can be expected as kFail.
const int32_t kFail = (int32_t)0x80070083;

}  // namespace

// Role and flip/mirror are read by the same chained rule, so one table drives both. Only an exact
// "1" counts. A later hit overrides an earlier one. A failed first read is hidden, but a failed
// second read is returned. For example, {"1", fail} gives role 1 and result kFail, while {"1 ",
// "11"} gives role 0 and result 0.
TEST_F(CorvelWrapperFake, ChainedReadsCountOnlyAnExactOneAndReturnTheSecondResult)
{
    struct Case {
        FakeCorvel::Answer master, slave;
        int32_t role;
        int32_t result;
    };
    const Case cases[] = {
        {{0, "1"}, {0, "1"}, 2, 0},  // both: the later wins
        {{0, "1"}, {0, "0"}, 1, 0},        {{0, "0"}, {0, "1"}, 2, 0},
        {{kFail, ""}, {0, "1"}, 2, 0},  // the first failure is hidden
        {{0, "1"}, {kFail, ""}, 1, kFail}, {{0, "1 "}, {0, "11"}, 0, 0},
    };
    // A new wrapper per case, built after the answers are set.
    for (const auto& c : cases) {
        fake.values["capability_remotecamctrl_master"] = c.master;
        fake.values["capability_remotecamctrl_slave"] = c.slave;
        fake.values["videoin_c0_flip"] = c.master;
        fake.values["videoin_c0_mirror"] = c.slave;
        CCorvelWrapper wrapper;
        int32_t role = 0;
        EXPECT_EQ(wrapper.GetRemoteCamCtrlRole(&role), c.result);
        EXPECT_EQ(role, c.role) << c.master.text << "/" << c.slave.text;
        int32_t flip = 0, mirror = 0;
        EXPECT_EQ(wrapper.GetFlipMirror(&flip, &mirror), c.result);
        // Flip is 1 only when the master-side read succeeded with exactly "1". A failed read
        // leaves 0, since the fake writes nothing then.
        EXPECT_EQ(flip, c.master.result >= 0 && c.master.text == "1" ? 1 : 0);
        EXPECT_EQ(mirror, c.slave.result >= 0 && c.slave.text == "1" ? 1 : 0);
    }
}

// The centre text "960,961" is split at the comma into x and y. When the centre read fails, x and
// y keep their -5, yet the radius is still read and the call returns 0.
TEST_F(CorvelWrapperFake, FisheyeCentreFailureStillReadsTheRadius)
{
    fake.values["fisheyeinfo_revisedcenteraxis"] = {0, "960,961"};
    fake.values["fisheyeinfo_radius"] = {0, "940"};
    CCorvelWrapper wrapper;
    int32_t x = -5, y = -5, radius = -5;
    EXPECT_EQ(wrapper.GetFisheyeInfo(&x, &y, &radius), 0);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 961);
    EXPECT_EQ(radius, 940);

    fake.values["fisheyeinfo_revisedcenteraxis"] = {kFail, ""};
    fake.values["fisheyeinfo_radius"] = {0, "900"};
    // Reset so the second call shows the centre is not written at all.
    x = -5, y = -5;
    EXPECT_EQ(wrapper.GetFisheyeInfo(&x, &y, &radius), 0);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, -5);
    EXPECT_EQ(radius, 900);
}

// The failed read leaves the fake's buffer unwritten, yet width goes from 77 to 0, so the wrapper
// parses and writes even when the request fails.
TEST_F(CorvelWrapperFake, ResolutionIsParsedEvenWhenTheRequestFails)
{
    fake.values["capability_videoin_resolution"] = {kFail, ""};
    CCorvelWrapper wrapper;
    int32_t width = 77;
    EXPECT_EQ(wrapper.GetMaxResolutionWidth(&width), kFail);
    EXPECT_EQ(width, 0);
}

// Without a library handle, every getter returns -1 and leaves its output alone, even though a
// hostname answer is scripted.
TEST_F(CorvelWrapperFake, WithoutALibraryHandleTheReadsFailAndWriteNothing)
{
    fake.initialFails = true;
    fake.values["system_hostname"] = {0, "cam"};
    CCorvelWrapper wrapper;
    char host[65] = "before";
    int32_t role = 9, width = 9;
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(wrapper.GetHostName(host), -1);
    EXPECT_EQ(wrapper.GetRemoteCamCtrlRole(&role), -1);
    EXPECT_EQ(wrapper.GetMaxResolutionWidth(&width), -1);
    EXPECT_EQ(wrapper.GetSerialNumber(mac), -1);
    EXPECT_STREQ(host, "before");
    EXPECT_EQ(role, 9);
    EXPECT_EQ(width, 9);
    EXPECT_EQ(mac[0], 1);
}

// Index 6 is refused before any request, as readCalls stays 0. Indexes 0 and 4 map to the
// getminpanangle and getpanangle queries, and the number after '=' is parsed. Index 1 has no
// scripted answer, so it fails with kFail.
TEST_F(CorvelWrapperFake, ACameraControlIndexAboveFiveSendsNothing)
{
    CCorvelWrapper wrapper;
    std::string text = "kept";
    EXPECT_EQ(wrapper.SendCamCtrlQuery(6, text), -1);
    EXPECT_EQ(fake.readCalls, 0);
    fake.requests["/cgi-bin/camctrl/camctrl.cgi?getminpanangle"] = {0, "getminpanangle=-170"};
    fake.requests["/cgi-bin/camctrl/camctrl.cgi?getpanangle"] = {0, "getpanangle=12.5"};
    int32_t minPan = 0;
    double pan = 0;
    EXPECT_EQ(wrapper.GetCamCtrlInt(0, &minPan), 0);
    EXPECT_EQ(wrapper.GetCamCtrlDouble(4, &pan), 0);
    EXPECT_EQ(minPan, -170);
    EXPECT_DOUBLE_EQ(pan, 12.5);
    // A failed query writes nothing; every operation handle is freed.
    int32_t maxPan = 33;
    EXPECT_EQ(wrapper.GetCamCtrlInt(1, &maxPan), kFail);
    EXPECT_EQ(maxPan, 33);
    // Each read, including the failed one, got an operation handle, and every one was freed.
    EXPECT_EQ(fake.freedOperations, fake.readCalls);
}

// With no scripted answer the call fails and flag stays 7. An empty successful answer gives 0, and
// "1" gives 1.
TEST_F(CorvelWrapperFake, PanoramaSupportFromTheVersionAnswer)
{
    CCorvelWrapper wrapper;
    uint8_t flag = 7;
    EXPECT_EQ(wrapper.IsPanoramaSupported(&flag), kFail);
    EXPECT_EQ(flag, 7);
    fake.requests["/cgi-bin/admin/panorama.cgi?get=version"] = {0, ""};
    EXPECT_EQ(wrapper.IsPanoramaSupported(&flag), 0);
    EXPECT_EQ(flag, 0);
    fake.requests["/cgi-bin/admin/panorama.cgi?get=version"] = {0, "1"};
    EXPECT_EQ(wrapper.IsPanoramaSupported(&flag), 0);
    EXPECT_EQ(flag, 1);
}

// The answer's line order does not matter. A missing port line gives 443. Policy '0' leaves flag 0
// and port at the 80 the test put in. A result of 1 is not success, so that answer is ignored even
// though it says '1'.
TEST_F(CorvelWrapperFake, HttpsPolicyIsTakenOnlyFromASuccessfulAnswerThatSaysOne)
{
    const std::string query = "/cgi-bin/admin/getparam_cache.cgi?https_policy&network_https_port";
    struct Case {
        FakeCorvel::Answer answer;
        uint8_t flag;
        uint32_t port;
    };
    const Case cases[] = {
        {{0, "https_policy='1'\r\nnetwork_https_port='8443'\r\n"}, 1, 8443},
        {{0, "network_https_port='8443'\r\nhttps_policy='1'\r\n"}, 1, 8443},
        {{0, "https_policy='1'\r\n"}, 1, 443},
        {{0, "https_policy='0'\r\nnetwork_https_port='8443'\r\n"}, 0, 80},
        {{1, "https_policy='1'\r\n"}, 0, 80},  // not exactly 0
    };
    for (const auto& c : cases) {
        fake.requests[query] = c.answer;
        CCorvelWrapper wrapper;
        DeviceConnectProps props = {};
        uint8_t flag = 0;
        uint32_t port = 80;
        wrapper.GetHttpsPolicy(props, &flag, &port);
        EXPECT_EQ(flag, c.flag) << c.answer.text;
        EXPECT_EQ(port, c.port) << c.answer.text;
    }
}

// Both opens return SetDeviceProperty's failure code unchanged, and the blocking open is never
// reached. The asynchronous path is checked by its return code only.
TEST_F(CorvelWrapperFake, AFailedPropertyEndsTheOpenEarly)
{
    fake.propertyResult = (int32_t)0x80090001;
    CCorvelWrapper wrapper;
    DeviceConnectProps props = {};
    EXPECT_EQ(wrapper.OpenDevice(props), (int32_t)0x80090001);
    EXPECT_EQ(wrapper.OpenDeviceAsync(props), (int32_t)0x80090001);
    EXPECT_EQ(fake.openBlockCalls, 0);
}

// The fourth staged value, the client port, fails. The wrapper then returns that code and never
// calls Update. After staged is cleared, a clean run stages six values in this order and calls
// Update once.
TEST_F(CorvelWrapperFake, AValueThatWasNotStagedFailsTheUpload)
{
    CameraEntry* aux = MakeEntry("127.0.0.9", 8081, "root", "pw");
    fake.stageFailsAt = 3;
    CCorvelWrapper wrapper;
    EXPECT_EQ(wrapper.SetRemoteCamCtrl(*aux), (int32_t)0x80090001);
    EXPECT_EQ(fake.updateCalls, 0);
    fake.stageFailsAt = -1;
    fake.staged.clear();
    EXPECT_EQ(wrapper.SetRemoteCamCtrl(*aux), 0);
    EXPECT_EQ(fake.updateCalls, 1);
    const std::vector<std::string> expected = {
        "remotecamctrl_c0_enable=1",
        "remotecamctrl_c0_client0_enable=1",
        "remotecamctrl_c0_client0_ip=127.0.0.9",
        "remotecamctrl_c0_client0_port=8081",
        "remotecamctrl_c0_client0_account=root",
        "remotecamctrl_c0_client0_passwd=pw",
    };
    EXPECT_EQ(fake.staged, expected);
    FreeCameraEntry(aux);
}

// ---- The real stand-in against camsim.

namespace {

// The props are zeroed first so unused fields and string tails are zero. The port follows the
// https flag. The 60000 ms default is cut to 500 by tests that expect silence, so CORVEL_TIMEOUT
// comes quickly.
DeviceConnectProps Props(const CamSimCamera& cam, const char* user, const char* password, bool https = false,
                         uint32_t timeoutMs = 60000)
{
    DeviceConnectProps props;
    memset(&props, 0, sizeof(props));
    SysUtility_Strncpy(props.host, cam.ip.c_str(), sizeof(props.host));
    SysUtility_Strncpy(props.user, user, sizeof(props.user));
    SysUtility_Strncpy(props.password, password, sizeof(props.password));
    props.port = static_cast<uint32_t>(https ? cam.https : cam.http);
    props.https = https ? 1 : 0;
    props.timeoutMs = timeoutMs;
    return props;
}

}  // namespace

// One wrapper is reused across opens. Digest and basic login both succeed, over HTTP and HTTPS. A
// wrong password maps to CORVEL_LOGIN_REFUSED, and a camera that never answers maps to
// CORVEL_TIMEOUT.
TEST(CorvelWrapperCamsim, OpenSucceedsWithTheRightLoginAndMapsRefusalAndSilence)
{
    CamSimProcess sim({"role=controller,name=ctrl,auth=digest", "role=auxiliary,name=quiet,fault=*:silent",
                       "role=auxiliary,name=basic,auth=basic"});
    ASSERT_TRUE(sim.ok());
    CCorvelWrapper wrapper;
    EXPECT_EQ(wrapper.OpenDevice(Props(sim.Camera("ctrl"), "root", "camsim")), 0);
    EXPECT_EQ(wrapper.OpenDevice(Props(sim.Camera("ctrl"), "root", "camsim", true)), 0);
    EXPECT_EQ(wrapper.OpenDevice(Props(sim.Camera("basic"), "root", "camsim")), 0);
    EXPECT_EQ(wrapper.OpenDevice(Props(sim.Camera("ctrl"), "root", "wrong")), CORVEL_LOGIN_REFUSED);
    EXPECT_EQ(wrapper.OpenDevice(Props(sim.Camera("quiet"), "root", "camsim", false, 500)), CORVEL_TIMEOUT);
}

// Both line orders yield flag 1 and the camera's own HTTPS port. With policy 0, flag is 0 and port
// stays 80. The probe also reports a refused login and a timeout.
TEST(CorvelWrapperCamsim, HttpsProbeInBothLineOrdersAndItsFailures)
{
    CamSimProcess sim({"role=auxiliary,name=policyfirst", "role=auxiliary,name=portfirst,port_line_first=1",
                       "role=auxiliary,name=plain,https_policy=0",
                       "role=auxiliary,name=quiet,fault=*:silent"});
    ASSERT_TRUE(sim.ok());
    CCorvelWrapper wrapper;
    for (const char* name : {"policyfirst", "portfirst"}) {
        uint8_t flag = 0;
        uint32_t port = 0;
        EXPECT_EQ(wrapper.GetHttpsPolicy(Props(sim.Camera(name), "root", "camsim"), &flag, &port), 0) << name;
        EXPECT_EQ(flag, 1) << name;
        EXPECT_EQ(port, static_cast<uint32_t>(sim.Camera(name).https)) << name;
    }
    uint8_t flag = 0;
    uint32_t port = 80;
    EXPECT_EQ(wrapper.GetHttpsPolicy(Props(sim.Camera("plain"), "root", "camsim"), &flag, &port), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(port, 80u);
    // The probe is a camera's first request: a wrong password shows here.
    EXPECT_EQ(wrapper.GetHttpsPolicy(Props(sim.Camera("plain"), "root", "wrong"), &flag, &port),
              CORVEL_LOGIN_REFUSED);
    EXPECT_EQ(wrapper.GetHttpsPolicy(Props(sim.Camera("quiet"), "root", "camsim", false, 500), &flag, &port),
              CORVEL_TIMEOUT);
}

// The controller reports role 1 and the auxiliary role 2. Opening the auxiliary on the same
// wrapper switches every later read to it. The MAC text "001A2B3C4D5E" is read into six bytes.
TEST(CorvelWrapperCamsim, ReadsTheValuesOfBothKindsOfCamera)
{
    CamSimProcess sim({"role=controller,name=ctrl,flip=1,hostname=fish",
                       "role=auxiliary,name=aux,mirror=1,mac=001A2B3C4D5E"});
    ASSERT_TRUE(sim.ok());
    CCorvelWrapper wrapper;
    ASSERT_EQ(wrapper.OpenDevice(Props(sim.Camera("ctrl"), "root", "camsim")), 0);
    char host[65] = {};
    int32_t role = 0, flip = 0, mirror = 0, width = 0, cx = 0, cy = 0, radius = 0, minPan = 99;
    uint8_t panorama = 5;
    EXPECT_EQ(wrapper.GetHostName(host), 0);
    EXPECT_STREQ(host, "fish");
    wrapper.GetRemoteCamCtrlRole(&role);
    EXPECT_EQ(role, 1);
    wrapper.GetFlipMirror(&flip, &mirror);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(mirror, 0);
    wrapper.GetMaxResolutionWidth(&width);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(wrapper.GetFisheyeInfo(&cx, &cy, &radius), 0);
    EXPECT_EQ(cx, 960);
    EXPECT_EQ(cy, 960);
    EXPECT_EQ(radius, 940);
    // A fisheye camera has no camera control: the value stays.
    EXPECT_LT(wrapper.GetCamCtrlInt(0, &minPan), 0);
    EXPECT_EQ(minPan, 99);
    EXPECT_EQ(wrapper.IsPanoramaSupported(&panorama), 0);
    EXPECT_EQ(panorama, 0);

    ASSERT_EQ(wrapper.OpenDevice(Props(sim.Camera("aux"), "root", "camsim")), 0);
    role = 0;
    wrapper.GetRemoteCamCtrlRole(&role);
    EXPECT_EQ(role, 2);
    int32_t maxPan = 0;
    double pan = 0, tilt = 0;
    EXPECT_EQ(wrapper.GetCamCtrlInt(1, &maxPan), 0);
    EXPECT_EQ(maxPan, 360);
    EXPECT_EQ(wrapper.GetCamCtrlDouble(4, &pan), 0);
    EXPECT_EQ(wrapper.GetCamCtrlDouble(5, &tilt), 0);
    EXPECT_DOUBLE_EQ(pan, 12.5);
    EXPECT_DOUBLE_EQ(tilt, 45.0);
    EXPECT_EQ(wrapper.IsPanoramaSupported(&panorama), 0);
    EXPECT_EQ(panorama, 1);
    uint8_t mac[6] = {};
    char firmware[44] = {}, model[44] = {};
    EXPECT_EQ(wrapper.GetSerialNumber(mac), 0);
    const uint8_t expected[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(memcmp(mac, expected, 6), 0);
    EXPECT_EQ(wrapper.GetFirmwareVersion(firmware), 0);
    EXPECT_STREQ(firmware, "SD9364-HLVN-0105");
    EXPECT_EQ(wrapper.GetModelName(model), 0);
    EXPECT_STREQ(model, "SD9364");

    // camsim counts camera-control requests, so an unchanged count proves index 6 sent nothing.
    int before = sim.CountRequests("aux", "/cgi-bin/camctrl/");
    std::string text;
    EXPECT_EQ(wrapper.SendCamCtrlQuery(6, text), -1);
    EXPECT_EQ(sim.CountRequests("aux", "/cgi-bin/camctrl/"), before);
}

// The password holds '%', '&', '=', a space and a byte above 127. The check opens with it and then
// sees the old password refused. The first wrapper is scoped so it is destroyed before the check.
TEST(CorvelWrapperCamsim, ARootPasswordArrivesAsTyped)
{
    CamSimProcess sim({"role=auxiliary,name=aux"});
    ASSERT_TRUE(sim.ok());
    const char* password = "a%b!c~d@e\xE9 &=f";
    {
        CCorvelWrapper wrapper;
        ASSERT_EQ(wrapper.OpenDevice(Props(sim.Camera("aux"), "root", "camsim")), 0);
        EXPECT_EQ(wrapper.SetRootPassword(password), 0);
    }
    CCorvelWrapper check;
    EXPECT_EQ(check.OpenDevice(Props(sim.Camera("aux"), "root", password)), 0);
    EXPECT_EQ(check.OpenDevice(Props(sim.Camera("aux"), "root", "camsim")), CORVEL_LOGIN_REFUSED);
}

TEST(CorvelWrapperCamsim, RemoteCameraControlNamesTheAuxiliaryHttpPort)
{
    CamSimProcess sim({"role=controller,name=ctrl", "role=auxiliary,name=aux"});
    ASSERT_TRUE(sim.ok());
    const CamSimCamera& auxCam = sim.Camera("aux");
    // HTTPS is enabled with its own port on the entry, yet the staged client port must be the HTTP
    // port. In camsim's values log the password shows as ***.
    CameraEntry* aux = MakeEntry(auxCam.ip, auxCam.http, "root", "camsim");
    aux->httpsEnabled = 1;
    aux->httpsPort = auxCam.https;
    CCorvelWrapper wrapper;
    ASSERT_EQ(wrapper.OpenDevice(Props(sim.Camera("ctrl"), "root", "camsim")), 0);
    EXPECT_EQ(wrapper.SetRemoteCamCtrl(*aux), 0);
    const std::vector<std::string> expected = {
        "remotecamctrl_c0_enable=1",
        "remotecamctrl_c0_client0_enable=1",
        "remotecamctrl_c0_client0_ip=" + auxCam.ip,
        "remotecamctrl_c0_client0_port=" + std::to_string(auxCam.http),
        "remotecamctrl_c0_client0_account=root",
        "remotecamctrl_c0_client0_passwd=***",
    };
    EXPECT_EQ(sim.Lines("ctrl.values"), expected);
    FreeCameraEntry(aux);
}

// Props keeps the 60000 ms default, so each wrapper is destroyed while its open to the silent
// camera is still pending. The test passes if none of the 20 rounds crashes or hangs.
TEST(CorvelWrapperCamsim, DeletingAPendingAsyncOpenIsSafe)
{
    CamSimProcess sim({"role=auxiliary,name=quiet,fault=*:silent"});
    ASSERT_TRUE(sim.ok());
    for (int i = 0; i < 20; i++) {
        CCorvelWrapper wrapper;
        EXPECT_EQ(wrapper.OpenDeviceAsync(Props(sim.Camera("quiet"), "root", "camsim")), 0);
        // Destroyed with the open still waiting for the camera.
    }
}
