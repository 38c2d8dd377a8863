// Corvel stand-in against camsim: opens, probes, reads and writes, every
// result code path, the asynchronous open and HTTPS with camsim's CA.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "CamSimProcess.h"
#include "Corvel.h"
#include "Loopback.h"

namespace {

// Probe path asking for the HTTPS policy and port. The cancel test counts how many of these camsim
// has received.
const char* kProbe = "/cgi-bin/admin/getparam_cache.cgi?https_policy&network_https_port";

DeviceConnectProps Props(const std::string& host, int port, const std::string& user,
                         const std::string& password, bool https = false, uint32_t timeoutMs = 60000)
{
    // Zeroing first and copying at most size - 1 bytes keeps every fixed-size string terminated,
    // cutting overlong input short.
    DeviceConnectProps p;
    memset(&p, 0, sizeof p);
    strncpy(p.host, host.c_str(), sizeof p.host - 1);
    strncpy(p.user, user.c_str(), sizeof p.user - 1);
    strncpy(p.password, password.c_str(), sizeof p.password - 1);
    p.port = static_cast<uint32_t>(port);
    p.https = https ? 1 : 0;
    p.timeoutMs = timeoutMs;
    return p;
}

class CorvelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One camsim serves the whole suite with five named cameras, each with its own auth mode,
        // role, users or fault rules. Tests look the cameras up by name.
        sim_ = new CamSimProcess({
            "name=digest,user=root:s3cret",
            "name=basic,role=auxiliary,auth=basic,user=admin:pw2",
            "name=fresh,role=auxiliary,user=root:",
            "name=silent,fault=*:silent",
            "name=faults,auth=none,fault=/x400:400,fault=/x401:401,fault=/x403:403,fault=/x404:404,"
            "fault=/x500:500,fault=/cgi-bin/admin/setparam.cgi:403",
        });
        // If camsim fails to start, the suite stops here instead of every test failing on its own.
        ASSERT_TRUE(sim_->ok()) << "camsim did not start";
    }
    static void TearDownTestSuite() { delete sim_; }
    void SetUp() override
    {
        // A test may leave the CA variable set. Clearing it gives each test the default HTTPS
        // verification.
        unsetenv("CAMERA_CA_BUNDLE");
        // Every test gets a fresh library and device.
        ASSERT_EQ(Corvel_Initial(&lib_, 2, 0, &version_), 0);
        ASSERT_EQ(Corvel_CreateDevice(lib_, &dev_), 0);
    }
    void TearDown() override
    {
        // Tests that delete the device themselves leave dev_ null, and deleting again would return
        // CORVEL_E_HANDLE.
        if (dev_ != nullptr) {
            EXPECT_EQ(Corvel_DeleteDevice(&dev_), 0);
        }
        EXPECT_EQ(Corvel_Release(&lib_), 0);
        // Release must also null the caller's handle.
        EXPECT_EQ(lib_, nullptr);
    }
    DeviceConnectProps PropsOf(const std::string& cam, const std::string& user, const std::string& pw,
                               bool https = false, uint32_t timeoutMs = 60000)
    {
        const auto& c = sim_->Camera(cam);
        // Chooses camsim's HTTP or HTTPS port for the named camera.
        return Props(c.ip, https ? c.https : c.http, user, pw, https, timeoutMs);
    }
    int32_t Open(const DeviceConnectProps& p)
    {
        EXPECT_EQ(Corvel_SetDeviceProperty(dev_, &p), 0);
        // Only the result code is checked; the text written into the buffer is discarded.
        char buf[129] = {};
        return Corvel_OpenDeviceBlock(dev_, buf, 128);
    }
    static CamSimProcess* sim_;
    CorvelVersion version_{0x30003, 2};
    CorvelLibrary* lib_ = nullptr;
    CorvelDevice* dev_ = nullptr;
};
CamSimProcess* CorvelTest::sim_ = nullptr;

TEST_F(CorvelTest, OpenResults)
{
    struct Case {
        const char* name;
        DeviceConnectProps props;
        int32_t expected;
    } cases[] = {
        {"digest", PropsOf("digest", "root", "s3cret"), 0},
        {"digest over https", PropsOf("digest", "root", "s3cret", true), 0},
        {"basic", PropsOf("basic", "admin", "pw2"), 0},
        {"empty root password", PropsOf("fresh", "root", ""), 0},
        {"wrong password", PropsOf("digest", "root", "nope"), CORVEL_E_LOGIN},
        {"unknown user", PropsOf("basic", "root", "pw2"), CORVEL_E_LOGIN},
        {"no answer in time", PropsOf("silent", "root", "camsim", false, 300), CORVEL_E_TIMEOUT},
        {"nothing listening", Props("127.0.0.1", UnusedPort(), "root", "x"), CORVEL_E_CONNECT},
        {"https to the http port", PropsOf("digest", "root", "s3cret", false), 0},
    };
    // Case 8 was built with https false, so it carries the plain HTTP port. Setting https
    // afterwards sends a TLS handshake to a listener that speaks only HTTP.
    cases[8].props.https = 1;
    cases[8].expected = CORVEL_E_TLS;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.props), c.expected);
    }
}

TEST_F(CorvelTest, ProbeWithoutDevice)
{
    char buf[4096] = {};
    // len is in-out: capacity on entry, bytes received on return.
    uint32_t len = sizeof buf;
    DeviceConnectProps p = PropsOf("digest", "root", "s3cret");
    // Probes with the library handle and connection properties alone, so no device is opened.
    ASSERT_EQ(Corvel_SendHttpCommandReadBlockEx(lib_, &p, kProbe, 0, buf, &len, 30000), 0);
    std::string body(buf, len);
    // camsim answers with name='value' lines ending in CRLF.
    EXPECT_NE(body.find("https_policy='1'\r\nnetwork_https_port='" +
                        std::to_string(sim_->Camera("digest").https) + "'"),
              std::string::npos)
        << body;

    // Only the silent camera gets the short time-out: a busy machine may
    // take longer than that to answer the others.
    struct Case {
        const char* name;
        DeviceConnectProps props;
        uint32_t timeoutMs;
        int32_t expected;
    } cases[] = {
        {"refused login is the login code", PropsOf("digest", "root", "nope"), 30000, CORVEL_E_LOGIN},
        {"silence", PropsOf("silent", "root", "camsim"), 300, CORVEL_E_TIMEOUT},
        {"403", PropsOf("faults", "", ""), 30000, CORVEL_E_HTTP_403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        len = sizeof buf;
        // The 403 case asks the faults camera for /x403. The others send the probe.
        const char* path = std::string(c.name) == "403" ? "/x403" : kProbe;
        EXPECT_EQ(Corvel_SendHttpCommandReadBlockEx(lib_, &c.props, path, 0, buf, &len, c.timeoutMs),
                  c.expected);
    }
    // A null library is refused as a handle error, with a short time-out in case it is not.
    EXPECT_EQ(Corvel_SendHttpCommandReadBlockEx(nullptr, &p, kProbe, 0, buf, &len, 300), CORVEL_E_HANDLE);
}

TEST_F(CorvelTest, StatusesOfCameraRequests)
{
    // The faults camera takes no authentication, so user and password are empty.
    ASSERT_EQ(Open(PropsOf("faults", "", "")), 0);
    // Fault rules give 400, 401, 403 and 404 their own codes, and 500 falls to the generic status
    // code. An unknown CGI gets 404, and a path without a leading slash or with a space is refused
    // as an argument.
    const std::pair<const char*, int32_t> cases[] = {
        {"/x400", CORVEL_E_HTTP_400},    {"/x401", CORVEL_E_HTTP_401},
        {"/x403", CORVEL_E_HTTP_403},    {"/x404", CORVEL_E_HTTP_404},
        {"/x500", CORVEL_E_HTTP_STATUS}, {"/cgi-bin/none.cgi", CORVEL_E_HTTP_404},
        {"no slash", CORVEL_E_ARGUMENT}, {"/with space", CORVEL_E_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Corvel_SendHttpCommandBlock(dev_, c.first, 0), c.second);
        char buf[4096];
        uint32_t len = sizeof buf;
        CorvelOperation* op = nullptr;
        // The reading form must report the same codes as the plain send.
        EXPECT_EQ(Corvel_SendHttpCommandReadBlock(dev_, c.first, 0, buf, &len, &op), c.second);
        // An operation handle is returned only sometimes; free it when there is one.
        if (op != nullptr) {
            EXPECT_EQ(Corvel_FreeOperator(dev_, op), 0);
        }
    }
}

TEST_F(CorvelTest, ReadsValuesAndAnswers)
{
    // Requests on a device that was never opened fail with CORVEL_E_NOT_OPEN.
    EXPECT_EQ(Corvel_SendHttpCommandBlock(dev_, "/cgi-bin/video.jpg", 0), CORVEL_E_NOT_OPEN);
    ASSERT_EQ(Open(PropsOf("basic", "admin", "pw2", true)), 0);
    const std::pair<const char*, const char*> values[] = {
        {"system_hostname", "ptz-1"},
        {"capability_remotecamctrl_slave", "1"},
        {"capability_videoin_resolution", "1920x1080,1280x720,640x480"},
        {"system_info_serialnumber", sim_->Camera("basic").mac.c_str()},
    };
    for (const auto& v : values) {
        char buf[4097] = {};
        // Passes 4096 of the 4097 bytes so a zero always follows the value for EXPECT_STREQ. len
        // returns the value length without a terminator.
        uint32_t len = 4096;
        EXPECT_EQ(Corvel_GetValueByName(dev_, v.first, buf, &len), 0) << v.first;
        EXPECT_STREQ(buf, v.second);
        EXPECT_EQ(len, strlen(v.second));
    }
    char small[4];
    uint32_t len = sizeof small;
    // A 4-byte buffer gets the first three characters plus a terminator, and the call still
    // returns 0.
    EXPECT_EQ(Corvel_GetValueByName(dev_, "capability_videoin_resolution", small, &len), 0);
    EXPECT_STREQ(small, "192");
    // The previous call changed len, so it is reset to the buffer size.
    len = sizeof small;
    EXPECT_EQ(Corvel_GetValueByName(dev_, "no_such_value", small, &len), CORVEL_E_NO_VALUE);
    // A name containing '&' would split the query, so it is refused before sending.
    EXPECT_EQ(Corvel_GetValueByName(dev_, "bad&name", small, &len), CORVEL_E_ARGUMENT);

    char buf[4096];
    len = sizeof buf;
    CorvelOperation* op = nullptr;
    ASSERT_EQ(Corvel_SendHttpCommandReadBlock(dev_, "/cgi-bin/camctrl/camctrl.cgi?getminpanangle", 0, buf,
                                              &len, &op),
              0);
    EXPECT_EQ(std::string(buf, len), "getminpanangle=0\r\n");
    EXPECT_EQ(Corvel_FreeOperator(dev_, op), 0);
    // A picture is cut to the buffer, the count says how much.
    len = 100;
    op = nullptr;
    ASSERT_EQ(Corvel_SendHttpCommandReadBlock(dev_, "/cgi-bin/video.jpg", 0, buf, &len, &op), 0);
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(memcmp(buf, "\xFF\xD8", 2), 0);
    Corvel_FreeOperator(dev_, op);
}

TEST_F(CorvelTest, StagedValuesAreWrittenInOneRequest)
{
    ASSERT_EQ(Open(PropsOf("digest", "root", "s3cret")), 0);
    const std::pair<const char*, const char*> staged[] = {
        {"remotecamctrl_c0_enable", "1"},
        {"remotecamctrl_c0_client0_ip", "127.0.0.1"},
        {"remotecamctrl_c0_client0_port", "8080"},
        {"remotecamctrl_c0_client0_account", "a&b=c %d~"},
        {"remotecamctrl_c0_client0_passwd", "pw&2"},
    };
    for (const auto& s : staged) {
        // The final 1 stages the value locally. Nothing reaches the camera until the update call
        // below.
        EXPECT_EQ(Corvel_SetValueByName(dev_, s.first, s.second, 1), 0);
    }
    EXPECT_EQ(Corvel_UpdateRemoteConfigBlockEX(dev_), 0);
    // camsim records the values it stored, with passwords masked as ***.
    std::string values = sim_->Read("digest.values");
    for (const auto& s : staged) {
        std::string shown = strstr(s.first, "passwd") != nullptr ? "***" : s.second;
        EXPECT_NE(values.find(std::string(s.first) + "=" + shown + "\n"), std::string::npos) << values;
    }
    std::string log = sim_->Read("digest.log");
    // All staged pairs travel in one setparam.cgi GET, starting with the first one staged.
    EXPECT_NE(log.find("GET /cgi-bin/admin/setparam.cgi?remotecamctrl_c0_enable=1&"), std::string::npos);
    // The percent-encoded password must not appear in camsim's log.
    EXPECT_EQ(log.find("pw%262"), std::string::npos);

    // A camera that refuses the write reports it.
    ASSERT_EQ(Open(PropsOf("faults", "", "")), 0);
    // The faults camera answers setparam.cgi with 403, and the update reports CORVEL_E_HTTP_403.
    Corvel_SetValueByName(dev_, "remotecamctrl_c0_enable", "1", 1);
    EXPECT_EQ(Corvel_UpdateRemoteConfigBlockEX(dev_), CORVEL_E_HTTP_403);
}

TEST_F(CorvelTest, RootPasswordChangeTakesEffect)
{
    // The fresh camera's root account starts with an empty password.
    ASSERT_EQ(Open(PropsOf("fresh", "root", "")), 0);
    // "p%!~x" as the tool encodes it.
    EXPECT_EQ(
        Corvel_SendHttpCommandBlock(dev_, "/cgi-bin/admin/setparam.cgi?security_user_i0_pass=p%25%21~x", 0),
        0);
    // Once changed, the old empty password no longer logs in.
    EXPECT_EQ(Open(PropsOf("fresh", "root", "")), CORVEL_E_LOGIN);
    EXPECT_EQ(Open(PropsOf("fresh", "root", "p%!~x")), 0);
}

TEST_F(CorvelTest, HttpsVerifiesAgainstTheGivenCa)
{
    // The CA bundle variable names the file used for verification; camsim's CA lets its
    // certificate verify.
    setenv("CAMERA_CA_BUNDLE", sim_->Ca().c_str(), 1);
    EXPECT_EQ(Open(PropsOf("digest", "root", "s3cret", true)), 0);
    // A bundle without camsim's certificate: the camera is not trusted.
    setenv("CAMERA_CA_BUNDLE", "/dev/null", 1);
    // Any negative code is accepted. /dev/null holds no certificate, so nothing can verify.
    EXPECT_LT(Open(PropsOf("digest", "root", "s3cret", true)), 0);
    unsetenv("CAMERA_CA_BUNDLE");
}

struct OpenWaiter {
    std::mutex lock;
    std::condition_variable done;
    int calls = 0;
    // 1 is neither success nor any of the negative codes, so a result that was never set shows.
    int32_t result = 1;
    void* context = nullptr;
    // When set, the callback deletes its own device before recording anything.
    CorvelDevice** deleteOwnDevice = nullptr;

    static int32_t Callback(const CorvelOpenNotice* n)
    {
        auto* w = static_cast<OpenWaiter*>(n->context);
        if (w->deleteOwnDevice != nullptr) {
            EXPECT_EQ(Corvel_DeleteDevice(w->deleteOwnDevice), 0);
        }
        // The lock is taken only after the delete, so the delete never runs while the lock is
        // held.
        std::lock_guard<std::mutex> g(w->lock);
        w->calls++;
        w->result = n->result;
        w->context = n->context;
        w->done.notify_all();
        return 0;
    }
    void Wait()
    {
        std::unique_lock<std::mutex> g(lock);
        // Waits at most 30 s and does not fail on time-out; the later check on calls catches a
        // missing callback.
        done.wait_for(g, std::chrono::seconds(30), [&] { return calls > 0; });
    }
};

TEST_F(CorvelTest, AsyncOpenCallsBackOnce)
{
    struct Case {
        const char* name;
        DeviceConnectProps props;
        int32_t expected;
    } cases[] = {
        {"opened", PropsOf("digest", "root", "s3cret"), 0},
        {"refused", PropsOf("digest", "root", "nope"), CORVEL_E_LOGIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWaiter w;
        ASSERT_EQ(Corvel_SetDeviceProperty(dev_, &c.props), 0);
        CorvelOpenCallbackRecord rec{OpenWaiter::Callback, &w};
        // Returns 0 at once; the outcome arrives only through the callback.
        ASSERT_EQ(Corvel_OpenDevice(dev_, &rec), 0);
        w.Wait();
        EXPECT_EQ(w.calls, 1);
        EXPECT_EQ(w.result, c.expected);
        // The callback must get back exactly the context given in the record.
        EXPECT_EQ(w.context, &w);
        // Recreate so each case has a device of its own.
        ASSERT_EQ(Corvel_DeleteDevice(&dev_), 0);
        ASSERT_EQ(Corvel_CreateDevice(lib_, &dev_), 0);
    }
}

TEST_F(CorvelTest, DeleteWhileOpenPendingGivesNoCallback)
{
    OpenWaiter w;
    DeviceConnectProps p = PropsOf("silent", "root", "camsim");
    ASSERT_EQ(Corvel_SetDeviceProperty(dev_, &p), 0);
    CorvelOpenCallbackRecord rec{OpenWaiter::Callback, &w};
    // The silent camera never answers, so this open stays pending.
    ASSERT_EQ(Corvel_OpenDevice(dev_, &rec), 0);
    // A second open while one is pending is refused with CORVEL_E_BUSY.
    EXPECT_EQ(Corvel_OpenDevice(dev_, &rec), CORVEL_E_BUSY);
    ASSERT_EQ(Corvel_DeleteDevice(&dev_), 0);
    EXPECT_EQ(dev_, nullptr);
    std::lock_guard<std::mutex> g(w.lock);
    // After the delete returns, the callback must never have run. The count is read under the lock
    // the callback writes under.
    EXPECT_EQ(w.calls, 0);
}

TEST_F(CorvelTest, CallbackMayDeleteItsDevice)
{
    OpenWaiter w;
    // The delete inside the callback nulls dev_, so TearDown skips its own delete.
    w.deleteOwnDevice = &dev_;
    DeviceConnectProps p = PropsOf("digest", "root", "s3cret");
    ASSERT_EQ(Corvel_SetDeviceProperty(dev_, &p), 0);
    CorvelOpenCallbackRecord rec{OpenWaiter::Callback, &w};
    ASSERT_EQ(Corvel_OpenDevice(dev_, &rec), 0);
    w.Wait();
    EXPECT_EQ(w.calls, 1);
    EXPECT_EQ(dev_, nullptr);
}

TEST_F(CorvelTest, CancelEndsAWaitingOpenAndProbeAndEveryLaterRequest)
{
    // Both would wait the full minute for the silent camera.
    DeviceConnectProps p = PropsOf("silent", "root", "camsim");
    const char* openPath = "/cgi-bin/admin/getparam.cgi?system_hostname";
    // Counts from earlier tests are taken first, so only this test's requests are detected.
    const int probesBefore = sim_->CountRequests("silent", kProbe);
    const int opensBefore = sim_->CountRequests("silent", openPath);
    // 1 matches no result code, so a thread that never finished shows.
    int32_t probe = 1;
    int32_t open = 1;
    std::thread prober([&] {
        char buf[4096] = {};
        uint32_t len = sizeof buf;
        // The 60 s time-out means only the cancel can end this request early.
        probe = Corvel_SendHttpCommandReadBlockEx(lib_, &p, kProbe, 0, buf, &len, 60000);
    });
    std::thread opener([&] { open = Open(p); });
    // Cancel once the camera holds both requests. Should one not get there,
    // the cancel still applies to it, as to every later request.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms until camsim has received one more probe and one more open, giving up
    // after 30 s.
    while ((sim_->CountRequests("silent", kProbe) == probesBefore ||
            sim_->CountRequests("silent", openPath) == opensBefore) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto cancelled = std::chrono::steady_clock::now();
    EXPECT_EQ(Corvel_CancelRequests(lib_), 0);
    prober.join();
    opener.join();
    // A minute would mean the waits were not ended; a slow machine takes
    // seconds at most.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(45));
    EXPECT_EQ(probe, CORVEL_E_CANCELLED);
    EXPECT_EQ(open, CORVEL_E_CANCELLED);
    // A device made afterwards is cancelled from the start.
    CorvelDevice* later = nullptr;
    // A new device created on the same library after the cancel.
    ASSERT_EQ(Corvel_CreateDevice(lib_, &later), 0);
    DeviceConnectProps good = PropsOf("digest", "root", "s3cret");
    ASSERT_EQ(Corvel_SetDeviceProperty(later, &good), 0);
    char buf[129] = {};
    // The cancel stays on the library and applies to devices created later.
    EXPECT_EQ(Corvel_OpenDeviceBlock(later, buf, 128), CORVEL_E_CANCELLED);
    EXPECT_EQ(Corvel_DeleteDevice(&later), 0);
    // A null library is refused as a handle error.
    EXPECT_EQ(Corvel_CancelRequests(nullptr), CORVEL_E_HANDLE);
}

TEST_F(CorvelTest, RefusesBadInput)
{
    DeviceConnectProps p = PropsOf("digest", "root", "s3cret");
    DeviceConnectProps noPort = p;
    // Ports 0 and 70000 fall outside 1 to 65535.
    noPort.port = 0;
    DeviceConnectProps bigPort = p;
    bigPort.port = 70000;
    DeviceConnectProps unterminated = p;
    // Fills the whole user field with no terminating zero.
    memset(unterminated.user, 'u', sizeof unterminated.user);
    DeviceConnectProps badHost = p;
    // '/' and '?' in a host would change the request URL, so the host is refused.
    strncpy(badHost.host, "127.0.0.1/x?", sizeof badHost.host - 1);
    for (const DeviceConnectProps* bad : {&noPort, &bigPort, &unterminated, &badHost}) {
        EXPECT_EQ(Corvel_SetDeviceProperty(dev_, bad), CORVEL_E_ARGUMENT);
    }
    EXPECT_EQ(Corvel_SetDeviceProperty(dev_, nullptr), CORVEL_E_ARGUMENT);
    EXPECT_EQ(Corvel_SetDeviceProperty(nullptr, &p), CORVEL_E_HANDLE);
    EXPECT_EQ(Corvel_DeleteDevice(nullptr), CORVEL_E_HANDLE);
    EXPECT_EQ(Corvel_FreeOperator(dev_, nullptr), CORVEL_E_HANDLE);

    CorvelStandIn_FailInitial(1);
    CorvelLibrary* none = nullptr;
    EXPECT_LT(Corvel_Initial(&none, 2, 0, &version_), 0);
    EXPECT_EQ(none, nullptr);
    // Turned off again so later tests can initialise.
    CorvelStandIn_FailInitial(0);
}

}  // namespace
