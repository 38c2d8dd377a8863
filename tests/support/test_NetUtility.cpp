// Name resolution: the pure parts from tables, the resolver end to end against
// scripted responders and a real dnsmasq on loopback addresses (port 53).
#include "NetUtility.h"

#include "SysUtility.h"

#include "FailingHeap.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t ip(const char* text)
{
    return inet_addr(text);  // test-side only, for well-formed literals
}

// Each row is checked against both the validator and the parser, so the two cannot drift apart.
// The parser's output is compared only for accepted text, since a rejected row defines no address.
TEST(NetUtility, IsValidIPTable)
{
    const struct {
        const char* text;
        int32_t length;  // -1: strlen
        int32_t valid;
        const char* address;  // what the accepted text means
    } cases[] = {
        {"192.168.0.1", -1, 1, "192.168.0.1"},
        {"192.168.0.256", -1, 0, nullptr},
        {"256.1.1.1", -1, 0, nullptr},
        {"1.2.3", -1, 0, nullptr},
        {"1.2.3.4.5", -1, 0, nullptr},
        {"1234.1.1.1", -1, 0, nullptr},
        {"1.2..45", -1, 1, "1.2.0.45"},
        {"10.20.3.", -1, 1, "10.20.3.0"},
        {"1.1.1.1", -1, 1, "1.1.1.1"},
        {"111.111.111.1111", -1, 0, nullptr},
        {".1.1.1", -1, 0, nullptr},
        {"1.1.1.1a", -1, 0, nullptr},
        {" 1.1.1.1", -1, 0, nullptr},
        {"1.2.3.4.", -1, 0, nullptr},
        {"0.0.0.0", -1, 1, "0.0.0.0"},
        {"255.255.255.255", -1, 1, "255.255.255.255"},
        {"010.1.1.1", -1, 1, "10.1.1.1"},  // decimal, not octal 8.1.1.1
        {"1.2.3.4xyz", 7, 1, "1.2.3.4"},   // only the given length counts
        {"1.2.3.45", 6, 0, nullptr},
        {"cam.example", -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        int32_t length = c.length < 0 ? (int32_t)strlen(c.text) : c.length;
        EXPECT_EQ(NetUtility_IsValidIP(c.text, length), c.valid) << c.text;
        // A marker value, so an accepted text that left the output unwritten would show up as a
        // mismatch.
        uint32_t address = 0x12345678;
        EXPECT_EQ(NetUtility_ParseIP(c.text, length, &address), c.valid) << c.text;
        if (c.address != nullptr) {
            EXPECT_EQ(address, ip(c.address)) << c.text;
        }
    }
    // A null text is rejected, and the call prints this exact line to stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(NetUtility_IsValidIP(nullptr, 7), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[NetUtility_IsValidIP] Invalid arguments\r\n");
}

// Expected packet: a 12-byte header (ID, flags 0x0100 for recursion desired, one question, zero
// other counts), then length-prefixed labels, the root zero byte, and type 1 and class 1.
TEST(NetUtility, BuildDNSQueryBytes)
{
    uint8_t packet[NETUTILITY_DNS_PACKET_SIZE];
    // A 0xAA fill, so the check after the packet proves the builder zeroes the rest of the buffer
    // rather than leaving old bytes behind.
    memset(packet, 0xAA, sizeof packet);
    int32_t length = NetUtility_BuildDNSQuery("cam.example.test", packet);
    const uint8_t expected[] = {0, 0,   0x01, 0x00, 0,   1,   0,   0,   0,   0,   0,   0,
                                3, 'c', 'a',  'm',  7,   'e', 'x', 'a', 'm', 'p', 'l', 'e',
                                4, 't', 'e',  's',  't', 0,   0,   1,   0,   1};
    ASSERT_EQ(length, (int32_t)sizeof expected);
    // The comparison starts at byte 2 because the first two bytes are the query ID, which changes
    // from call to call.
    EXPECT_EQ(Bytes(packet + 2, packet + length), Bytes(expected + 2, expected + sizeof expected));
    for (size_t i = length; i < sizeof packet; i++)
        ASSERT_EQ(packet[i], 0) << i;  // the buffer is cleared

    // IDs differ from query to query.
    uint16_t first;
    // Copied byte-wise, since the buffer has no guaranteed alignment for a 16-bit read.
    memcpy(&first, packet, 2);
    bool differs = false;
    // A fixed ID fails all eight tries, while an ID that changes is very unlikely to repeat eight
    // times in a row.
    for (int i = 0; i < 8 && !differs; i++) {
        NetUtility_BuildDNSQuery("cam.example.test", packet);
        differs = memcmp(&first, packet, 2) != 0;
    }
    EXPECT_TRUE(differs);

    // In DNS, 63 is the longest label a length byte may give, so 64 is one over. Worked lengths:
    // "a" gives 12 + (1 + 1 + root 1) + 4 = 19, and label63 + ".b" gives 12 + (64 + 2 + 1) + 4 =
    // 83.
    std::string label63(63, 'a');
    std::string label64(64, 'a');
    std::string long254;
    while (long254.size() < 254)
        long254 += "abcdefg.";
    // 254 = 31 * 8 + 6, so the name ends in "abcdef" rather than a dot, and only its overall
    // length is tested.
    long254.resize(254);
    const struct {
        std::string host;
        int32_t length;
    } cases[] = {
        {"a", 12 + 3 + 4},    {label63 + ".b", 12 + 67 + 4},
        {label64 + ".b", -1}, {"", -1},
        {"a..b", -1},         {".a", -1},
        {"a.", -1},           {long254, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetUtility_BuildDNSQuery(c.host.c_str(), packet), c.length) << c.host;
    // A null host or a null buffer returns -1, not a length.
    EXPECT_EQ(NetUtility_BuildDNSQuery(nullptr, packet), -1);
    EXPECT_EQ(NetUtility_BuildDNSQuery("a", nullptr), -1);
}

// ---------------------------------------------------------------------------
// Crafted answers.

const uint16_t kId = 0x1234;

// Builds a DNS response from chained calls. The constructor copies the ID raw with memcpy rather
// than through u16, so the ID sits in host byte order, exactly as kId does in memory.
struct Answer {
    Bytes b;
    explicit Answer(uint16_t flags = 0x8180, uint16_t qd = 1, uint16_t an = 1, uint16_t id = kId)
    {
        b.resize(2);
        memcpy(b.data(), &id, 2);
        // After the ID come the flags and four counts: questions, answers, and zero authority and
        // additional records.
        u16(flags).u16(qd).u16(an).u16(0).u16(0);
    }
    // Appends big-endian, the byte order of DNS fields.
    Answer& u16(uint16_t v)
    {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
        return *this;
    }
    Answer& raw(const Bytes& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // The question is cam.test with the given type and class 1. Its name starts at offset 12,
    // which is what the pointer 0xc0 0x0c in kPtr refers to.
    Answer& question(uint16_t type = 1)
    {
        return raw({3, 'c', 'a', 'm', 4, 't', 'e', 's', 't', 0}).u16(type).u16(1);
    }
    // Writes the name, type, class, a 32-bit TTL of 60 as two halves, the data length, and then
    // the data.
    Answer& record(const Bytes& name, uint16_t type, const Bytes& data, uint16_t klass = 1)
    {
        raw(name).u16(type).u16(klass).u16(0).u16(60).u16((uint16_t)data.size());
        return raw(data);
    }
};

// A compression pointer to offset 12, the question's name.
const Bytes kPtr = {0xc0, 0x0c};
const Bytes kAddr = {10, 1, 2, 3};

TEST(NetUtility, ParseDNSAnswerTable)
{
    // Offset 0x10 = 16 is 12 + 4 bytes of "\3cam", the "test" label of the question, so this name
    // reads alias.test.
    const Bytes alias = {5, 'a', 'l', 'i', 'a', 's', 0xc0, 0x10};  // labels, then a pointer
    const struct {
        const char* label;
        Bytes packet;
        int32_t rc;
    } cases[] = {
        {"plain A", Answer().question().record(kPtr, 1, kAddr).b, 0},
        {"A with a label name",
         Answer().question().record({3, 'c', 'a', 'm', 4, 't', 'e', 's', 't', 0}, 1, kAddr).b, 0},
        {"CNAME then A, pointers",
         Answer(0x8180, 1, 2).question().record(kPtr, 5, alias).record({0xc0, 0x1e}, 1, kAddr).b, 0},
        {"CNAME then A, labels then pointer",
         Answer(0x8180, 1, 2).question().record(alias, 5, kPtr).record(kPtr, 1, kAddr).b, 0},
        {"name error", Answer(0x8183, 1, 0).question().b, NETUTILITY_E_NAME_ERROR},
        {"name error with another ID", Answer(0x8183, 1, 0, 7).question().b, NETUTILITY_E_NAME_ERROR},
        {"wrong ID", Answer(0x8180, 1, 1, 7).question().record(kPtr, 1, kAddr).b, -1},
        {"two questions", Answer(0x8180, 2, 1).question().record(kPtr, 1, kAddr).b, -1},
        {"no answers", Answer(0x8180, 1, 0).question().b, -1},
        {"AAAA question", Answer().question(28).record(kPtr, 1, kAddr).b, -1},
        {"AAAA only", Answer().question().record(kPtr, 28, Bytes(16, 1)).b, -1},
        {"only a CNAME", Answer().question().record(kPtr, 5, alias).b, -1},
        {"A data past the end",
         [] {
             Bytes p = Answer().question().record(kPtr, 1, kAddr).b;
             p.resize(p.size() - 2);
             return p;
         }(),
         -1},
        {"A of 3 bytes", Answer().question().record(kPtr, 1, {1, 2, 3}).b, -1},
        {"A of class CH", Answer().question().record(kPtr, 1, kAddr, 3).b, -1},
        {"0xC1 pointer", Answer().question().record({0xc1, 0x0c}, 1, kAddr).b, 0},
        {"reserved label type", Answer().question().record({0x80, 0x0c}, 1, kAddr).b, -1},
        {"a query, not an answer", Answer(0x0100).question().record(kPtr, 1, kAddr).b, -1},
        {"server failure", Answer(0x8182).question().record(kPtr, 1, kAddr).b, -1},
        {"header only", Answer().b, -1},
    };
    // The whole packet must give the listed code. The address is written only on success;
    // otherwise the 0xdeadbeef marker must survive.
    for (const auto& c : cases) {
        uint32_t address = 0xdeadbeef;
        EXPECT_EQ(NetUtility_ParseDNSAnswer(kId, c.packet.data(), (int32_t)c.packet.size(), &address), c.rc)
            << c.label;
        uint32_t expected = c.rc == 0 ? ip("10.1.2.3") : 0xdeadbeef;
        EXPECT_EQ(address, expected) << c.label;
        // Cut at every byte: never a read past the end (ASan), never an address.
        for (size_t cut = 0; cut < c.packet.size(); cut++) {
            // Prefixes of 0 to size - 1 bytes. Each one lacks at least the final byte, so any
            // nonzero code is accepted.
            Bytes part(c.packet.begin(), c.packet.begin() + cut);
            uint32_t a = 0;
            int32_t rc = NetUtility_ParseDNSAnswer(kId, part.data(), (int32_t)part.size(), &a);
            EXPECT_NE(rc, 0) << c.label << " cut at " << cut;
        }
    }
}

// ---------------------------------------------------------------------------

class TempFile {
public:
    // Writes the text to a fresh mkstemp file. The path is kept even if creation failed, so the
    // destructor always has something to unlink.
    explicit TempFile(const std::string& text)
    {
        char name[] = "/tmp/vm-resolv-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            // The write's result is discarded. A short file would surface as a wrong server list
            // in the table.
            ssize_t n = write(fd, text.data(), text.size());
            (void)n;
            close(fd);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

TEST(NetUtility, ResolvConfTable)
{
    const struct {
        const char* text;
        int32_t count;
        std::vector<const char*> servers;
    } cases[] = {
        {"", 5, {}},
        {"nameserver 10.0.0.1\n", 5, {"10.0.0.1"}},
        {"nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 3.3.3.3\nnameserver 4.4.4.4\n"
         "nameserver 5.5.5.5\nnameserver 6.6.6.6\n",
         5,
         {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5"}},
        {"nameserver fe80::1\nnameserver 9.9.9.9\nnameserver ::1\nnameserver 8.8.4.4",
         5,
         {"9.9.9.9", "8.8.4.4"}},
        {"# nameserver 1.1.1.1\n; nameserver 2.2.2.2\nsearch lan\n  nameserver\t7.7.7.7 # ours\n"
         "nameservers 3.3.3.3\nnameserver 010.1.1.1\n",
         5,
         {"7.7.7.7"}},
        {"nameserver 1.1.1.1\nnameserver 2.2.2.2\n", 1, {"1.1.1.1"}},
    };
    for (const auto& c : cases) {
        TempFile file(c.text);
        // One slot more than the largest count used, so out[count] works as a sentinel for writes
        // past the limit.
        uint32_t out[6];
        memset(out, 0xff, sizeof out);
        ASSERT_EQ(NetUtility_GetDNSServersFrom(file.path.c_str(), out, c.count), 0) << c.text;
        for (int32_t i = 0; i < c.count; i++) {
            uint32_t expected = i < (int32_t)c.servers.size() ? ip(c.servers[i]) : 0;
            EXPECT_EQ(out[i], expected) << c.text << " slot " << i;
        }
        EXPECT_EQ(out[c.count], 0xffffffffu) << "written past count";
    }
    testing::internal::CaptureStdout();
    uint32_t out[2];
    // A missing file returns -1 and prints the exact line pinned below.
    EXPECT_EQ(NetUtility_GetDNSServersFrom("/nonexistent/resolv.conf", out, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Call to GetNetworkParams failed. Return Value: 00000002\n");
}

// now - 100u wraps when the tick is below 100: now = 30 gives start = 4294967226, and 30 -
// 4294967226 mod 2^32 = 100. Elapsed time must be computed modulo 2^32.
TEST(NetUtility, TimeElapsedAcrossTheWrap)
{
    uint32_t now = SysUtility_GetTickMs(nullptr);
    uint32_t elapsed = 0;
    // A start 100 ms "before" now, written so that it lies above now in u32 when now < 100.
    uint32_t start = now - 100u;
    EXPECT_EQ(NetUtility_IsTimeElapsed(start, 50, &elapsed), 1);
    EXPECT_GE(elapsed, 100u);
    EXPECT_LT(elapsed, 100000u);
    // now - (now + 0x7fffffff) is 0x80000001 modulo 2^32, one more than the limit, so this start
    // counts as elapsed.
    EXPECT_EQ(NetUtility_IsTimeElapsed(now + 0x7fffffffu, 0x7fffffffu, nullptr), 1);  // far in the past
    // A start taken just now has not reached 60 s, and the elapsed output is still filled in.
    EXPECT_EQ(NetUtility_IsTimeElapsed(SysUtility_GetTickMs(nullptr), 60000, &elapsed), 0);
    EXPECT_LT(elapsed, 60000u);
}

// CloseSocket sets the caller's descriptor to -1, so a second call on it returns -1. Both setters
// return -1 on an invalid descriptor.
TEST(NetUtility, SocketHelpers)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(NetUtility_SetNonBlocking(s), 0);
    EXPECT_EQ(NetUtility_SetReuseAddress(s), 0);
    EXPECT_EQ(NetUtility_CloseSocket(&s), 0);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(NetUtility_CloseSocket(&s), -1);
    EXPECT_EQ(NetUtility_SetNonBlocking(-1), -1);
    EXPECT_EQ(NetUtility_SetReuseAddress(-1), -1);
}

// Each row breaks one argument: null servers, zero count, null host, zero seconds or null output.
// Every row must get -1 and the same stdout line.
TEST(NetUtility, DNSResolveArguments)
{
    uint32_t servers[1] = {ip("127.0.0.2")};
    uint32_t out = 0;
    const struct {
        const uint32_t* servers;
        int32_t count;
        const char* host;
        uint32_t seconds;
        uint32_t* out;
    } cases[] = {
        {nullptr, 1, "a.test", 1, &out}, {servers, 0, "a.test", 1, &out},    {servers, 1, nullptr, 1, &out},
        {servers, 1, "a.test", 0, &out}, {servers, 1, "a.test", 1, nullptr},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(NetUtility_DNSResolve(c.servers, c.count, c.host, c.seconds, c.out), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[NetUtility_DNSResolve] Invalid argument\r\n");
    }
    // Dotted addresses never need a server; all-empty server lists fail at once.
    uint32_t none[3] = {0, 0, 0};
    EXPECT_EQ(NetUtility_DNSResolve(none, 3, "010.0.0.1", 1, &out), 0);
    EXPECT_EQ(out, ip("10.0.0.1"));
    // With 30 seconds allowed the call still fails, because no listed server is usable.
    EXPECT_EQ(NetUtility_DNSResolve(none, 3, "cam.test", 30, &out), -1);
}

// ---------------------------------------------------------------------------
// Scripted responders on 127.0.0.x:53, one address per test: ctest runs
// them side by side.

bool have_root()
{
    // Binding UDP port 53 is privileged, so these tests need an effective uid of 0.
    return geteuid() == 0;
}

// Skips rather than fails, so unprivileged runs stay green and show the reason.
#define NEED_ROOT()                                                                   \
    do {                                                                              \
        if (!have_root())                                                             \
            GTEST_SKIP() << "!!! SKIPPED: DNS responders bind port 53 and need root"; \
    } while (0)

// One reply to send back. fromOtherPort sends it from the responder's 5353 socket, so its source
// port is not 53.
struct Datagram {
    Bytes bytes;
    bool fromOtherPort = false;
};

using Script = std::function<std::vector<Datagram>(const Bytes& query)>;

// Binds one loopback address on ports 53 and 5353. A thread logs each query with its source port
// and sends the script's datagrams back to the sender. The thread runs only if both binds succeed,
// and tests check ok() first.
class Responder {
public:
    Responder(const char* address, Script script) : script_(std::move(script))
    {
        addr_.sin_family = AF_INET;
        addr_.sin_port = htons(53);
        addr_.sin_addr.s_addr = ip(address);
        fd_ = bind_to(53);
        other_ = bind_to(5353);
        if (fd_ >= 0 && other_ >= 0)
            thread_ = std::thread([this] { run(); });
    }
    // The stop flag is set before the join, and the 50 ms poll bounds how long the join waits.
    // Descriptors are closed only after the join, so the thread never uses a closed one.
    ~Responder()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        if (other_ >= 0)
            close(other_);
    }
    bool ok() const { return fd_ >= 0 && other_ >= 0; }
    // Returns a copy under the lock, because the thread appends while tests read.
    std::vector<std::pair<uint16_t, Bytes>> received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    int bind_to(uint16_t port)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = addr_;
        a.sin_port = htons(port);
        // No SO_REUSEADDR: on UDP it lets a second socket share the address,
        // and tests running side by side would take each other's queries.
        if (fd >= 0 && bind(fd, (sockaddr*)&a, sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    void run()
    {
        // The 50 ms poll time-out lets the loop see stop_ even when no query arrives.
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buf[1024];
            sockaddr_in from;
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, (sockaddr*)&from, &fl);
            if (n <= 0)
                continue;
            Bytes q(buf, buf + n);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The source port is logged so a test can tell whether the resolver used separate
                // sockets for separate servers.
                received_.push_back({ntohs(from.sin_port), q});
            }
            for (const Datagram& d : script_(q))
                sendto(d.fromOtherPort ? other_ : fd_, d.bytes.data(), d.bytes.size(), 0, (sockaddr*)&from,
                       fl);
        }
    }
    Script script_;
    sockaddr_in addr_{};
    int fd_ = -1;
    int other_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<uint16_t, Bytes>> received_;
};

// A reply to a query: its ID and question, then the given records.
Bytes reply(const Bytes& query, uint16_t flags, const Bytes& address, bool keepId = true)
{
    Bytes r(query.begin(), query.end());
    if (!keepId)
        r[0] ^= 0x5a;
    r[2] = (uint8_t)(flags >> 8);
    r[3] = (uint8_t)flags;
    r[7] = address.empty() ? 0 : 1;
    if (!address.empty()) {
        const Bytes rr = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        r.insert(r.end(), rr.begin(), rr.end());
        r.insert(r.end(), address.begin(), address.end());
    }
    return r;
}

// Waits until the condition holds, at most far beyond any stall.
const uint32_t kStallCapMs = 30000;

// Checks every 10 ms, for at most 30 s. It returns silently either way, and the assertion that
// follows reports a miss.
void wait_for(const std::function<bool()>& condition)
{
    uint32_t start = SysUtility_GetTickMs(nullptr);
    while (!condition() && !NetUtility_IsTimeElapsed(start, kStallCapMs, nullptr))
        usleep(10000);
}

// Counts entries in /proc/self/fd, including "." and ".." and the directory's own descriptor. Only
// differences between two counts are used, so those extras cancel out.
size_t open_fds()
{
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d != nullptr && readdir(d) != nullptr)
        n++;
    if (d != nullptr)
        closedir(d);
    return n;
}

// Zero slots in the list are skipped. Both of a's replies must be ignored: the first has a wrong
// ID, the second comes from port 5353. The result is then b's address. Different source ports in
// the two logs show that each server got its own socket.
TEST(NetUtility, ResolveAsksEveryServerFromItsOwnSocket)
{
    NEED_ROOT();
    // a answers with a wrong ID, then from the wrong port; b answers well.
    Responder a("127.0.0.2", [](const Bytes& q) {
        Datagram fromElsewhere{reply(q, 0x8180, {6, 6, 6, 6}), true};
        return std::vector<Datagram>{{reply(q, 0x8180, {6, 6, 6, 6}, false)}, fromElsewhere};
    });
    Responder b("127.0.0.3", [](const Bytes& q) { return std::vector<Datagram>{{reply(q, 0x8180, kAddr)}}; });
    ASSERT_TRUE(a.ok() && b.ok());
    uint32_t servers[5] = {0, ip("127.0.0.2"), 0, ip("127.0.0.3"), 0};
    uint32_t out = 0;
    ASSERT_EQ(NetUtility_DNSResolve(servers, 5, "cam.test", 5, &out), 0);
    EXPECT_EQ(out, ip("10.1.2.3"));
    // b's answer may end the wait before a logs its query.
    wait_for([&] { return !a.received().empty(); });
    ASSERT_EQ(a.received().size(), 1u);
    ASSERT_EQ(b.received().size(), 1u);
    EXPECT_NE(a.received()[0].first, b.received()[0].first);  // two sockets
}

// In every case a single server sends only a bad reply. The resolve must fail within its one
// second, leave out untouched and close its query socket.
TEST(NetUtility, ResolvePassesOverHostileAnswers)
{
    NEED_ROOT();
    const struct {
        const char* label;
        std::function<std::vector<Datagram>(const Bytes&)> script;
    } cases[] = {
        {"wrong ID", [](const Bytes& q) { return std::vector<Datagram>{{reply(q, 0x8180, kAddr, false)}}; }},
        {"wrong source port",
         [](const Bytes& q) {
             return std::vector<Datagram>{{reply(q, 0x8180, kAddr), true}};
         }},
        {"another question name",
         [](const Bytes& q) {
             Bytes r = reply(q, 0x8180, kAddr);
             // Byte 12 is the question name's first length byte, so 13 is its first letter; the
             // name no longer matches the query.
             r[13] = 'x';
             return std::vector<Datagram>{{r}};
         }},
        {"name error", [](const Bytes& q) { return std::vector<Datagram>{{reply(q, 0x8183, {})}}; }},
        {"no A record",
         [](const Bytes& q) {
             Bytes r = reply(q, 0x8180, kAddr);
             // The appended record's 16 bytes start at size - 16. Its type field is at size - 14
             // and size - 13, so this sets the type's low byte.
             r[r.size() - 13] = 28;  // the record's type: AAAA
             return std::vector<Datagram>{{r}};
         }},
        {"garbage", [](const Bytes&) { return std::vector<Datagram>{{Bytes(3, 0xff)}}; }},
    };
    for (const auto& c : cases) {
        // A fresh responder each round. The previous one is destroyed at the end of its iteration,
        // releasing port 53 on this address.
        Responder a("127.0.0.5", c.script);
        ASSERT_TRUE(a.ok());
        uint32_t servers[1] = {ip("127.0.0.5")};
        uint32_t out = 0x01020304;
        size_t before = open_fds();
        EXPECT_EQ(NetUtility_DNSResolve(servers, 1, "cam.test", 1, &out), -1) << c.label;
        EXPECT_EQ(out, 0x01020304u) << c.label;
        EXPECT_EQ(open_fds(), before) << c.label << ": a query socket left open";
        // The resolver gives up after its second whether or not the responder
        // has had its turn yet; wait for the query to be logged.
        wait_for([&] { return !a.received().empty(); });
        EXPECT_EQ(a.received().size(), 1u) << c.label;
    }
}

// A dotted host is parsed directly. The 100 ms sleep gives any stray query time to reach the
// responder's log.
TEST(NetUtility, ResolveDottedHostSendsNothing)
{
    NEED_ROOT();
    Responder a("127.0.0.6", [](const Bytes& q) { return std::vector<Datagram>{{reply(q, 0x8180, kAddr)}}; });
    ASSERT_TRUE(a.ok());
    uint32_t servers[1] = {ip("127.0.0.6")};
    uint32_t out = 0;
    EXPECT_EQ(NetUtility_DNSResolve(servers, 1, "192.168.7.9", 1, &out), 0);
    EXPECT_EQ(out, ip("192.168.7.9"));
    usleep(100000);
    EXPECT_TRUE(a.received().empty());
}

// ---------------------------------------------------------------------------
// A real DNS server.

class Dnsmasq {
public:
    Dnsmasq()
    {
        const char* exe = "/usr/sbin/dnsmasq";
        if (access(exe, X_OK) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            execl(exe, exe, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                  "--pid-file=", "--user=root", "--listen-address=127.0.0.4", "--bind-interfaces",
                  "--port=53", "--local=/test/", "--host-record=cam.test,10.1.2.3",
                  "--cname=alias.test,cam.test", "--cname=deep.test,alias.test", "--log-facility=/dev/null",
                  (char*)nullptr);
            _exit(127);
        }
    }
    ~Dnsmasq()
    {
        if (pid_ > 0) {
            // SIGTERM stops dnsmasq, and waitpid reaps the child so no zombie is left between
            // tests.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST(NetUtility, AgainstDnsmasq)
{
    NEED_ROOT();
    Dnsmasq server;
    if (!server.started())
        GTEST_SKIP() << "!!! SKIPPED: dnsmasq (dnsmasq-base) is not installed";
    uint32_t servers[1] = {ip("127.0.0.4")};
    uint32_t out = 0;
    // Wait until it answers at all; each try waits a second.
    int rc = -1;
    // dnsmasq binds some time after fork, so the resolve is retried until it succeeds or the 30 s
    // cap passes.
    uint32_t start = SysUtility_GetTickMs(nullptr);
    while (rc != 0 && !NetUtility_IsTimeElapsed(start, kStallCapMs, nullptr))
        rc = NetUtility_DNSResolve(servers, 1, "cam.test", 1, &out);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, ip("10.1.2.3"));
    out = 0;
    // The name is mixed case because DNS names compare without regard to case, and the answer
    // arrives through a CNAME.
    EXPECT_EQ(NetUtility_DNSResolve(servers, 1, "ALIAS.test", 2, &out), 0);  // CNAME, compressed names
    EXPECT_EQ(out, ip("10.1.2.3"));
    out = 0;
    EXPECT_EQ(NetUtility_DNSResolve(servers, 1, "deep.test", 2, &out), 0);  // a chain of two
    EXPECT_EQ(out, ip("10.1.2.3"));
    out = 0;
    // NXDOMAIN fails and leaves out at the 0 it was reset to.
    EXPECT_EQ(NetUtility_DNSResolve(servers, 1, "missing.test", 1, &out), -1);  // NXDOMAIN
    EXPECT_EQ(out, 0u);
}

// ---------------------------------------------------------------------------
// Allocation failures: each block of a resolution with two servers failed in
// turn. Losing one server's query record or list node still leaves the other.

TEST(NetUtility, ResolveFailsCleanlyAtEveryAllocation)
{
    NEED_ROOT();
    Responder a("127.0.0.113",
                [](const Bytes& q) { return std::vector<Datagram>{{reply(q, 0x8180, kAddr)}}; });
    Responder b("127.0.0.114",
                [](const Bytes& q) { return std::vector<Datagram>{{reply(q, 0x8180, kAddr)}}; });
    ASSERT_TRUE(a.ok() && b.ok());
    uint32_t servers[2] = {ip("127.0.0.113"), ip("127.0.0.114")};
    // The baseline is taken after the responders bind, so their sockets are not counted as leaks.
    size_t fds = open_fds();
    auto run = [&]() -> int32_t {
        uint32_t out = 0;
        int32_t rc = NetUtility_DNSResolve(servers, 2, "cam.test", 5, &out);
        if (rc == 0) {
            EXPECT_EQ(out, ip("10.1.2.3"));
        }
        return rc;
    };
    // An undisturbed run must succeed first, so any failure below comes from the failed
    // allocation.
    ASSERT_EQ(run(), 0);
    int failed = 0;
    // Runs the resolve once for each k with the k-th allocation failing. Each run must have hit
    // the failure, leave no live blocks or extra descriptors, and return 0 or -1.
    long total = ForEachAllocationFailure(run, [&](long k, int32_t rc, const FailingHeap& heap) {
        EXPECT_TRUE(heap.Failed()) << "k=" << k;
        EXPECT_EQ(heap.Live(), 0u) << "k=" << k;
        EXPECT_EQ(open_fds(), fds) << "k=" << k;
        EXPECT_TRUE(rc == 0 || rc == -1) << "k=" << k;
        failed += rc != 0 ? 1 : 0;
    });
    // The container's handle and header, then a record and a node per server.
    EXPECT_EQ(total, 6);
    // Only a container that cannot be made ends the resolution.
    EXPECT_EQ(failed, 2);
}

}  // namespace
