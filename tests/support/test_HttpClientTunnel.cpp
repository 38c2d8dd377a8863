// The HTTP client's tunnel mode against a scripted tunnel server on loopback.
#include "HttpClientTestUtil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace httptest;

namespace {

const char kChannelOk[] = "HTTP/1.0 200 OK\r\nContent-Type: application/x-hlvn-tunnelled\r\n\r\n";
const char kYes[] = "http tunnel accept=1";

bool IsOpen(int fd)
{
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

struct TunnelRequest {
    Request req;
    explicit TunnelRequest(uint16_t port) : req(port)
    {
        snprintf(req.r.path, sizeof(req.r.path), "/tunnel?ch=7");
        req.r.responseBuffer = nullptr;  // channel requests need none
        req.r.responseSize = 0;
        // Only caps a hang: the silences these tests wait out are the
        // handle's tunnel waits, and a busy machine can stall a run.
        req.r.timeoutUs = 30000000;
    }
};

// Replies by connection: GET channels get the 200 header; POST channels stay
// silent and trigger the accept line on the GET channel before them.
Handler TunnelServer(std::function<std::string(int getIndex)> acceptLine)
{
    return [acceptLine](int index, const std::string& request) {
        if (request.rfind("GET ", 0) == 0) {
            return Answer(kChannelOk, Reply::KeepOpen);
        }
        Reply r;
        if (request.find("HTTP/1.0\r\n") != std::string::npos) {
            r.end = Reply::Silent;  // the POST channel
        } else {
            r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";  // the channel message
        }
        std::string line = acceptLine(index - 1);
        if (!line.empty()) {
            r.peer = index - 1;
            r.peerBytes = line;
        }
        return r;
    };
}

TEST_F(NetTest, TunnelPathNeedsQuery)
{
    ScriptedServer server(Always(kChannelOk));
    Client c;
    TunnelRequest t(server.port());
    snprintf(t.req.r.path, sizeof(t.req.r.path), "/tunnel");
    EXPECT_RESULT(HTTP_E_NO_PATH, HttpClient_TunnelOpen(c.h, &t.req.r));
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_TunnelOpen(nullptr, &t.req.r));
    EXPECT_RESULT(HTTP_E_NULL_REQUEST, HttpClient_TunnelOpen(c.h, nullptr));
    EXPECT_EQ(server.Stop().size(), 0u);
}

TEST_F(NetTest, TunnelAccepted)
{
    ScriptedServer server(TunnelServer([](int) { return std::string(kYes); }), true);
    Client c;
    TunnelRequest t(server.port());
    ASSERT_RESULT(HTTP_I_TUNNEL_ACCEPTED, HttpClient_TunnelOpen(c.h, &t.req.r));
    EXPECT_TRUE(IsOpen(t.req.r.getSocket));
    EXPECT_TRUE(IsOpen(t.req.r.postSocket));
    EXPECT_EQ(strlen(t.req.r.tunnelCookie), 22u);

    HttpTunnelData d{};
    d.kind = HTTP_TUNNEL_WRITE;
    d.timeoutUs = 30000000;
    d.data = "stream";
    d.length = 6;
    d.socket = t.req.r.postSocket;
    EXPECT_RESULT(HTTP_OK, HttpClient_TunnelSend(c.h, nullptr, &d));
    close(t.req.r.getSocket);
    close(t.req.r.postSocket);

    auto seen = server.Stop();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("GET /tunnel?ch=7 HTTP/1.0\r\nAccept: application/x-hlvn-tunnelled\r\n", 0), 0u)
        << seen[0];
    EXPECT_EQ(HeaderValue(seen[0], "x-sessioncookie"), t.req.r.tunnelCookie);
    EXPECT_EQ(HeaderValue(seen[1], "x-sessioncookie"), t.req.r.tunnelCookie);
    EXPECT_EQ(HeaderValue(seen[1], "Content-Length"), "32767");
    EXPECT_EQ(HeaderValue(seen[1], "Expires"), "Sun, 9 Jan 1972 00:00:00 GMT");
    size_t body = seen[1].find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(seen[1].substr(body + 4), "ch=7stream");
}

TEST_F(NetTest, TunnelRefusedClosesBoth)
{
    ScriptedServer server(TunnelServer([](int) { return std::string("http tunnel accept=0"); }), true);
    Client c;
    TunnelRequest t(server.port());
    EXPECT_RESULT(HTTP_E_TUNNEL_REFUSED, HttpClient_TunnelOpen(c.h, &t.req.r));
    EXPECT_EQ(t.req.r.getSocket, -1);
    EXPECT_EQ(t.req.r.postSocket, -1);
    EXPECT_EQ(c.h->tunnelGet, -1);
    EXPECT_EQ(c.h->tunnelPost, -1);
}

TEST_F(NetTest, TunnelFallbackAfterGarbage)
{
    ScriptedServer server(
        TunnelServer([](int get) { return std::string(get == 0 ? "garbage-garbage-garb" : kYes); }), true);
    Client c;
    TunnelRequest t(server.port());
    ASSERT_RESULT(HTTP_I_TUNNEL_FALLBACK, HttpClient_TunnelOpen(c.h, &t.req.r));
    EXPECT_TRUE(IsOpen(t.req.r.getSocket));
    EXPECT_EQ(t.req.r.postSocket, -1);
    close(t.req.r.getSocket);
    auto seen = server.Stop();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(
        seen[3].rfind("POST /tunnel?ch=7 HTTP/1.1\r\nContent-Type: application/x-hlvn-tunnelled\r\n", 0), 0u)
        << seen[3];
    EXPECT_EQ(HeaderValue(seen[3], "Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen[3].substr(seen[3].size() - 9), "channel=1");
    EXPECT_EQ(HeaderValue(seen[3], "x-sessioncookie"), t.req.r.tunnelCookie);
}

// Silence on both accept reads: a failure, and no closed descriptors are
// handed back with a success code.
TEST_F(NetTest, TunnelSilentFallbackFails)
{
    ScriptedServer server(TunnelServer([](int) { return std::string(); }), true);
    Client c;
    HttpClient_SetTunnelWaits(c.h, 300000, 30000000);  // the channel message is answered
    TunnelRequest t(server.port());
    EXPECT_RESULT(HTTP_E_RECV_TIMEOUT, HttpClient_TunnelOpen(c.h, &t.req.r));
    EXPECT_EQ(t.req.r.getSocket, -1);
    EXPECT_EQ(t.req.r.postSocket, -1);
    EXPECT_EQ(server.Stop().size(), 4u);
}

TEST_F(NetTest, TunnelChannelAnsweredWithOtherStatus)
{
    ScriptedServer server(Always("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"));
    Client c;
    TunnelRequest t(server.port());
    EXPECT_RESULT(HTTP_STATUS_RESULT(21), HttpClient_TunnelOpen(c.h, &t.req.r));
    EXPECT_EQ(t.req.r.getSocket, -1);
}

TEST_F(NetTest, TunnelTimeoutIsCharged)
{
    ScriptedServer server(TunnelServer([](int) { return std::string(kYes); }), true);
    Client c;
    HttpClient_SetIdleSleep(c.h, 100);
    TunnelRequest t(server.port());
    t.req.r.timeoutUs = 150000;  // shorter than the two runs take with their idle pauses
    int32_t rc = HttpClient_TunnelOpen(c.h, &t.req.r);
    EXPECT_LE(t.req.r.timeoutUs, 150000u);  // never wrapped into a huge value
    if (rc == HTTP_I_TUNNEL_ACCEPTED) {
        close(t.req.r.getSocket);
        close(t.req.r.postSocket);
    }
}

TEST_F(NetTest, TunnelSendNeedsOpenTunnel)
{
    Client c;
    HttpTunnelData d{};
    d.data = "x";
    d.length = 1;
    d.kind = HTTP_TUNNEL_WRITE;
    d.socket = 0;  // a zeroed record: stdin
    EXPECT_RESULT(HTTP_E_NO_SOCKET, HttpClient_TunnelSend(c.h, nullptr, &d));
    d.kind = 0;
    EXPECT_RESULT(HTTP_E_NO_SOCKET, HttpClient_TunnelSend(c.h, nullptr, &d));
    d.length = 0;
    EXPECT_RESULT(HTTP_E_TUNNEL_NO_DATA, HttpClient_TunnelSend(c.h, nullptr, &d));
    EXPECT_RESULT(HTTP_E_NULL_REQUEST, HttpClient_TunnelSend(c.h, nullptr, nullptr));
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_TunnelSend(nullptr, nullptr, &d));
}

// A peer that never reads: the write gives up after its time-out and leaves
// the socket open.
TEST_F(NetTest, TunnelWriteTimesOut)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    listen(listener, 1);
    socklen_t len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int peer = accept(listener, nullptr, nullptr);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));

    Client c;
    c.h->tunnelPost = fd;  // as an open tunnel leaves it
    std::string data(8 << 20, 'd');
    HttpTunnelData d{};
    d.kind = HTTP_TUNNEL_WRITE;
    d.timeoutUs = 2000000;
    d.data = data.data();
    d.length = static_cast<uint32_t>(data.size());
    d.socket = fd;
    auto start = std::chrono::steady_clock::now();
    EXPECT_RESULT(HTTP_E_SEND_TIMEOUT, HttpClient_TunnelSend(c.h, nullptr, &d));
    double took = SecondsSince(start);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, kStallCap);
    EXPECT_TRUE(IsOpen(fd));
    close(fd);
    close(peer);
    close(listener);
}

// A channel request neither tests nor clears a response buffer: the open
// works with the caller's buffer as without one, and leaves it as it was.
TEST_F(NetTest, TunnelOpensWithAndWithoutBuffer)
{
    for (bool withBuffer : {false, true}) {
        ScriptedServer server(TunnelServer([](int) { return std::string(kYes); }), true);
        Client c;
        TunnelRequest t(server.port());
        std::vector<char> buffer(64, 'x');
        if (withBuffer) {
            t.req.r.responseBuffer = buffer.data();
            t.req.r.responseSize = static_cast<uint32_t>(buffer.size());
        }
        ASSERT_RESULT(HTTP_I_TUNNEL_ACCEPTED, HttpClient_TunnelOpen(c.h, &t.req.r)) << withBuffer;
        EXPECT_TRUE(IsOpen(t.req.r.getSocket));
        EXPECT_TRUE(IsOpen(t.req.r.postSocket));
        EXPECT_EQ(t.req.r.responseSize, withBuffer ? buffer.size() : 0u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(64, 'x'));
        close(t.req.r.getSocket);
        close(t.req.r.postSocket);
        EXPECT_EQ(server.Stop().size(), 2u);
    }
}

// An accepted tunnel and a separate tunnel POST on it, with the k-th
// allocation failing for every k: the POST's copy of the first request and
// both send buffers are given back, and the failure is reported.
int32_t OpenThenTunnelPost()
{
    ScriptedServer server(TunnelServer([](int get) { return std::string(get == 0 ? kYes : ""); }), true);
    HttpClientHandle* h = nullptr;
    int32_t rc = HttpClient_Create(&h, HTTP_CLIENT_VERSION);
    if (rc != HTTP_OK) {
        return rc;
    }
    HttpClient_SetIdleSleep(h, 0);
    TunnelRequest t(server.port());
    rc = HttpClient_TunnelOpen(h, &t.req.r);
    if (rc == HTTP_I_TUNNEL_ACCEPTED) {
        HttpTunnelData d{};
        d.kind = 0;  // a POST of its own, not a write on the channel
        d.timeoutUs = 30000000;
        d.data = "message";
        d.length = 7;
        d.channelType = 1;
        rc = HttpClient_TunnelSend(h, nullptr, &d);
        close(t.req.r.getSocket);
        close(t.req.r.postSocket);
    }
    EXPECT_RESULT(HTTP_OK, HttpClient_Destroy(&h));
    return rc;
}

TEST_F(NetTest, TunnelEveryFailedAllocationEndsCleanly)
{
    long total = ExpectEachAllocationFailureClean(OpenThenTunnelPost, HTTP_OK);
    EXPECT_GE(total, 4) << "the handle, two send buffers and the request copy";
}

}  // namespace
