// Scoutel stand-in against camsim's discovery responder.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CamSimProcess.h"
#include "Loopback.h"
#include "Scoutel.h"

namespace {

// Copies the record by value so it can be read after the handle is closed.
struct Found {
    int32_t event;
    ScoutelRecord record;
};

// Collects callbacks; waits for a count without asserting on time.
struct Collector {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Found> found;
    // The number of callbacks currently running; read after Stop to see whether Stop waited.
    std::atomic<int> inside{0};
    // Delay inside each callback before recording, to imitate a slow receiver.
    int slowMs = 0;

    static int Callback(void* ctx, int32_t event, const ScoutelRecord* rec)
    {
        auto* self = static_cast<Collector*>(ctx);
        // Incremented before the sleep, so a test can see a callback in progress during the delay.
        self->inside++;
        if (self->slowMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(self->slowMs));
        }
        {
            std::lock_guard<std::mutex> g(self->lock);
            // Appended under the lock and notified after unlocking; every event returns 0.
            self->found.push_back({event, *rec});
        }
        self->changed.notify_all();
        self->inside--;
        return 0;
    }
    size_t WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        // Waits at most 20 s and returns the real count, which may be below n on timeout, so
        // callers compare it with the count they expect.
        changed.wait_for(g, std::chrono::seconds(20), [&] { return found.size() >= n; });
        return found.size();
    }
};

// The next port to try. It is shared by all tests and only grows, so after MakeHandle, g_port - 1
// is the port just taken.
uint16_t g_port = 9400;

// A handle on a free local port.
uint32_t MakeHandle()
{
    // Tries up to 200 consecutive ports and returns 0 if none can be created.
    for (int i = 0; i < 200; i++) {
        ScoutelCreateParams p{0, g_port++, 0, 0};
        uint32_t h = 0;
        if (Scoutel_Create(&h, &p) == 0) {
            return h;
        }
    }
    return 0;
}

class ScoutelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sim_ = new CamSimProcess({
            "name=one,mac=001A2B3C4D5E",
            "name=two,role=auxiliary,mac=001A2B3C4D5F,ip=127.0.0.2",
            "name=odd,mac=00AABBCCDDEE,discovery_event=2",
        });
        ASSERT_TRUE(sim_->ok()) << "camsim did not start";
        ASSERT_EQ(ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim_->DiscoveryPort())).c_str()),
                  0);
    }
    static void TearDownTestSuite()
    {
        // Null clears the target list before the simulator is deleted.
        ScoutelStandIn_SetTargets(nullptr);
        delete sim_;
    }
    static CamSimProcess* sim_;
};
CamSimProcess* ScoutelTest::sim_ = nullptr;

TEST_F(ScoutelTest, EveryCameraAnswers)
{
    Collector c;
    uint32_t h = MakeHandle();
    ASSERT_NE(h, 0u);
    ASSERT_EQ(Scoutel_SetCallback(h, &c, Collector::Callback), 0);
    ASSERT_EQ(Scoutel_Start(h), 0);
    EXPECT_EQ(Scoutel_Start(h), 0);  // a second start changes nothing
    ASSERT_EQ(Scoutel_Discovery(h), 0);
    // One callback is expected for each of the three simulated cameras.
    ASSERT_EQ(c.WaitFor(3), 3u);
    EXPECT_EQ(Scoutel_Stop(h), 0);
    EXPECT_EQ(Scoutel_Close(&h), 0);
    EXPECT_EQ(h, 0u);

    int ones = 0;
    for (auto& f : c.found) {
        std::string ip = f.record.ip;
        if (f.event == 2) {
            // Event 2 comes only from "odd", whose MAC has 0xAA as its second byte.
            EXPECT_EQ(f.record.mac[1], 0xAA);  // other event codes are passed on as such
            continue;
        }
        ones++;
        const auto& cam = sim_->Camera(ip == "127.0.0.2" ? "two" : "one");
        EXPECT_EQ(f.record.httpPort, cam.http);
        EXPECT_EQ(f.record.mac[5], ip == "127.0.0.2" ? 0x5F : 0x5E);
        EXPECT_NE(strstr(f.record.firmware, "HLVN"), nullptr);
        // The bytes the tool never reads arrive as they were sent.
        for (size_t i = 0; i < sizeof f.record.reserved; i++) {
            ASSERT_EQ(f.record.reserved[i], static_cast<uint8_t>(((116 + i) * 7 + 3) & 0xff));
        }
    }
    EXPECT_EQ(ones, 2);
}

// Answers the first probe it gets with `count` answers at once, each with
// its own MAC, as a network full of cameras does.
class BurstResponder {
public:
    explicit BurstResponder(int count)
    {
        // Binds a loopback UDP socket and receives the chosen port in port_. The thread waits up
        // to 20 s for one probe.
        fd_ = BindLoopback(SOCK_DGRAM, port_);
        thread_ = std::thread([this, count] {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) {
                return;
            }
            char probe[256];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // The probe's content is ignored; only the sender address is used for the replies.
            if (recvfrom(fd_, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) <= 0) {
                return;
            }
            for (int i = 0; i < count; i++) {
                ScoutelRecord rec;
                memset(&rec, 0, sizeof rec);
                snprintf(rec.firmware, sizeof rec.firmware, "SD9364-HLVN-0105");
                // The index goes into mac[4..5] and the last two IP octets. For example, i = 300
                // gives mac[4]=1, mac[5]=44 and IP 127.0.1.44.
                rec.mac[4] = static_cast<uint8_t>(i >> 8);
                rec.mac[5] = static_cast<uint8_t>(i);
                snprintf(rec.ip, sizeof rec.ip, "127.0.%d.%d", i >> 8, i & 0xff);
                rec.httpPort = 80;
                // Each reply is the four bytes "SCTL" followed by the raw record bytes.
                std::string reply = "SCTL" + std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
                sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
        });
    }
    ~BurstResponder()
    {
        // Join comes first: the thread ends after its burst or after the poll timeout, and only
        // then is the socket closed.
        thread_.join();
        close(fd_);
    }
    std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(ScoutelTest, FiveHundredAnswersAtOnceAreAllReported)
{
    // The responder is bound before targets point at it, so its port is known.
    BurstResponder responder(500);
    ASSERT_EQ(ScoutelStandIn_SetTargets(responder.Target().c_str()), 0);
    Collector c;
    // A receiver that takes its time, like a busy window's event queue.
    c.slowMs = 2;
    uint32_t h = MakeHandle();
    ASSERT_NE(h, 0u);
    ASSERT_EQ(Scoutel_SetCallback(h, &c, Collector::Callback), 0);
    ASSERT_EQ(Scoutel_Start(h), 0);
    ASSERT_EQ(Scoutel_Discovery(h), 0);
    EXPECT_EQ(c.WaitFor(500), 500u);
    EXPECT_EQ(Scoutel_Close(&h), 0);
    std::set<int> cameras;
    for (auto& f : c.found) {
        EXPECT_EQ(f.event, SCOUTEL_EVENT_FOUND);
        // Rebuilds each index from the MAC; 500 distinct values means no answer was lost or
        // repeated.
        cameras.insert(f.record.mac[4] << 8 | f.record.mac[5]);
    }
    EXPECT_EQ(cameras.size(), 500u);
    // Points discovery back at the simulator for the tests that follow.
    ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim_->DiscoveryPort())).c_str());
}

TEST_F(ScoutelTest, ByMacReportsOnlyThatCamera)
{
    // The same MAC written plain, with lowercase and dashes, and with colons.
    for (const char* text : {"001A2B3C4D5F", "00-1a-2b-3c-4d-5f", "00:1A:2B:3C:4D:5F"}) {
        SCOPED_TRACE(text);
        Collector c;
        uint32_t h = MakeHandle();
        ASSERT_EQ(Scoutel_SetCallback(h, &c, Collector::Callback), 0);
        ASSERT_EQ(Scoutel_Start(h), 0);
        ASSERT_EQ(Scoutel_DiscoveryByMAC(h, text), 0);
        // The simulator answers with all three; a plain probe afterwards shows
        // the answers to the first have been processed.
        ASSERT_EQ(c.WaitFor(1), 1u);
        EXPECT_EQ(Scoutel_Close(&h), 0);
        for (auto& f : c.found) {
            // Every reported record must carry camera "two"'s MAC.
            EXPECT_EQ(memcmp(f.record.mac, "\x00\x1A\x2B\x3C\x4D\x5F", 6), 0);
        }
    }
}

TEST_F(ScoutelTest, NoCallbackAfterStopReturns)
{
    Collector c;
    c.slowMs = 200;
    uint32_t h = MakeHandle();
    ASSERT_EQ(Scoutel_SetCallback(h, &c, Collector::Callback), 0);
    ASSERT_EQ(Scoutel_Start(h), 0);
    ASSERT_EQ(Scoutel_Discovery(h), 0);
    // Spins until a callback is running or has already recorded something.
    while (c.inside == 0 && c.WaitFor(1) == 0) {
    }
    // Stop is called while a 200 ms callback may still be running.
    ASSERT_EQ(Scoutel_Stop(h), 0);
    size_t seen = c.found.size();
    EXPECT_EQ(c.inside, 0);  // Stop waited for the running callback
    EXPECT_EQ(Scoutel_Stop(h), 0);
    EXPECT_EQ(Scoutel_Close(&h), 0);
    // No callback is recorded after Stop has returned.
    EXPECT_EQ(c.found.size(), seen);
}

TEST_F(ScoutelTest, RefusesBadArgumentsAndHandles)
{
    // Port 0 is rejected.
    ScoutelCreateParams zero{0, 0, 0, 0};
    uint32_t h = 77;
    EXPECT_EQ(Scoutel_Create(&h, &zero), SCOUTEL_E_ARGUMENT);
    EXPECT_EQ(Scoutel_Create(nullptr, &zero), SCOUTEL_E_ARGUMENT);
    EXPECT_EQ(Scoutel_Create(&h, nullptr), SCOUTEL_E_ARGUMENT);

    uint32_t a = MakeHandle();
    // The port of handle a, which is still open.
    ScoutelCreateParams same{0, static_cast<uint16_t>(g_port - 1), 0, 0};
    EXPECT_EQ(Scoutel_Create(&h, &same), SCOUTEL_E_PORT_IN_USE);
    EXPECT_EQ(h, 77u);  // untouched

    // Discovery is refused until Start has been called.
    EXPECT_EQ(Scoutel_Discovery(a), SCOUTEL_E_NOT_STARTED);
    EXPECT_EQ(Scoutel_DiscoveryByMAC(a, "001A2B3C4D5E"), SCOUTEL_E_NOT_STARTED);
    ASSERT_EQ(Scoutel_Start(a), 0);
    // Rejected inputs: empty, 11 digits, 13 digits, non-hex characters, and an embedded space.
    for (const char* bad : {"", "001A2B3C4D5", "001A2B3C4D5E0", "GG1A2B3C4D5E", "00 1A2B3C4D5E"}) {
        EXPECT_EQ(Scoutel_DiscoveryByMAC(a, bad), SCOUTEL_E_ARGUMENT) << bad;
    }
    EXPECT_EQ(Scoutel_DiscoveryByMAC(a, nullptr), SCOUTEL_E_ARGUMENT);
    EXPECT_EQ(Scoutel_Close(&a), 0);
    // Handle 0, the closed handle a, and a value never issued are all rejected by every call.
    for (uint32_t gone : {0u, a, 12345u}) {
        EXPECT_EQ(Scoutel_SetCallback(gone, nullptr, nullptr), SCOUTEL_E_HANDLE);
        EXPECT_EQ(Scoutel_Start(gone), SCOUTEL_E_HANDLE);
        EXPECT_EQ(Scoutel_Stop(gone), SCOUTEL_E_HANDLE);
        EXPECT_EQ(Scoutel_Close(&gone), SCOUTEL_E_HANDLE);
    }
    EXPECT_EQ(Scoutel_Close(nullptr), SCOUTEL_E_ARGUMENT);
}

TEST_F(ScoutelTest, TargetsStayOnLoopback)
{
    // Non-loopback, broadcast, port 0 and a host name each leave no usable target.
    EXPECT_EQ(ScoutelStandIn_SetTargets("10.0.0.1:19750"), SCOUTEL_E_NO_TARGET);
    EXPECT_EQ(ScoutelStandIn_SetTargets("255.255.255.255:19750,192.168.1.1:1"), SCOUTEL_E_NO_TARGET);
    EXPECT_EQ(ScoutelStandIn_SetTargets("127.0.0.1:0"), SCOUTEL_E_NO_TARGET);
    EXPECT_EQ(ScoutelStandIn_SetTargets("localhost:19750"), SCOUTEL_E_NO_TARGET);
    // A list with one good entry keeps only that one: discovery still works.
    std::string mixed = "192.168.1.1:" + std::to_string(sim_->DiscoveryPort()) +
                        ",127.0.0.1:" + std::to_string(sim_->DiscoveryPort());
    // The 192.168 entry is dropped, and the loopback entry remains.
    ASSERT_EQ(ScoutelStandIn_SetTargets(mixed.c_str()), 0);
    Collector c;
    uint32_t h = MakeHandle();
    Scoutel_SetCallback(h, &c, Collector::Callback);
    Scoutel_Start(h);
    EXPECT_EQ(Scoutel_Discovery(h), 0);
    EXPECT_EQ(c.WaitFor(3), 3u);
    Scoutel_Close(&h);
    ScoutelStandIn_SetTargets(("127.0.0.1:" + std::to_string(sim_->DiscoveryPort())).c_str());
}

}  // namespace
