// The HTTP client's handle, run-start checks, request bytes, authentication
// retries and time budget, against a scripted server on loopback.
#include "HttpClientTestUtil.h"

#include "SysUtility.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace httptest;

// The test binary links with --wrap=poll, so every wait of the client passes
// here: a thread that counts sees how often it waited and how often it only
// looked. A spin shows as thousands of calls, however busy the machine is.
thread_local bool t_countPolls = false;
// The counters are thread_local, so polls made on the scripted server's thread or any other thread
// never reach them, even while the test thread has counting switched on.
thread_local long t_polls = 0;
thread_local long t_zeroPolls = 0;

// Under --wrap=poll the linker binds __real_poll to the library's poll. The wrapper hands every
// argument on unchanged, so it adds counting without changing how long any wait lasts.
extern "C" int __real_poll(pollfd* fds, nfds_t n, int timeoutMs);
extern "C" int __wrap_poll(pollfd* fds, nfds_t n, int timeoutMs)
{
    // Counting happens only while the flag is set. The test that reads the counters sets it just
    // around its own call, so waits from other tests never enter the figures.
    if (t_countPolls) {
        ++t_polls;
        t_zeroPolls += timeoutMs == 0 ? 1 : 0;
    }
    return __real_poll(fds, n, timeoutMs);
}

namespace {

// A complete answer whose Content-Length of 2 matches its two body bytes. Runs against it end with
// HTTP_I_LENGTH_REACHED and leave "ok" in the response buffer.
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Turns a port into the decimal text that expected Host lines carry after the colon.
std::string Port(uint16_t p)
{
    return std::to_string(p);
}

TEST(HttpClientHandle, CreateChecksPointerAndVersion)
{
    // The pointer starts as a non-null marker. After the version refusal the test can then see
    // that the caller's variable was left exactly as it was.
    HttpClientHandle* h = reinterpret_cast<HttpClientHandle*>(0x1);
    EXPECT_RESULT(HTTP_E_BAD_VERSION, HttpClient_Create(&h, 0x1000500));
    EXPECT_EQ(h, reinterpret_cast<HttpClientHandle*>(0x1));
    // A null out-pointer is refused as a bad handle, even with the correct version.
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_Create(nullptr, HTTP_CLIENT_VERSION));
    h = nullptr;
    ASSERT_RESULT(HTTP_OK, HttpClient_Create(&h, HTTP_CLIENT_VERSION));
    // Destroy also nulls the caller's pointer. A second Destroy through the same variable
    // therefore reports a bad handle instead of acting on a freed handle.
    EXPECT_RESULT(HTTP_OK, HttpClient_Destroy(&h));
    EXPECT_EQ(h, nullptr);
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_Destroy(&h));
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_Destroy(nullptr));
}

TEST(HttpClientHandle, DestroyAndRunRefusedWhileRunning)
{
    Client c;
    Request req(1);
    // Writing the state by hand makes the handle look mid-run without starting a request. Destroy,
    // Post and ResetHandle each refuse with their own busy code.
    c.h->state = HTTP_STATE_RECV_HEADER;  // as seen from another thread mid-run
    HttpClientHandle* h = c.h;
    EXPECT_RESULT(HTTP_E_BUSY_DESTROY, HttpClient_Destroy(&h));
    // The refused Destroy must leave the caller's pointer untouched, so the handle is still
    // reachable.
    EXPECT_EQ(h, c.h);
    EXPECT_RESULT(HTTP_E_BUSY, HttpClient_Post(c.h, &req.r));
    EXPECT_RESULT(HTTP_E_RESET_STATE, HttpClient_ResetHandle(c.h));
    // The state goes back to idle because, as the check above shows, Destroy refuses a handle in a
    // running state.
    c.h->state = HTTP_STATE_IDLE;
}

TEST(HttpClientHandle, FreshHandleHasNoSockets)
{
    Client c;
    // -1 marks "no socket" in each of the three descriptor fields of a new handle.
    EXPECT_EQ(c.h->socket, -1);
    EXPECT_EQ(c.h->tunnelGet, -1);
    EXPECT_EQ(c.h->tunnelPost, -1);
}

// Each row spoils a good POST; the server must see no connection.
struct StartCase {
    // Used as the gtest instance name, so it holds only letters and digits.
    const char* name;
    // Turns the otherwise valid request into one with a single defect.
    std::function<void(Request&)> spoil;
    // The result HttpClient_Post must return for that defect.
    int32_t code;
};

class RunStart : public NetTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RunStart, FailsBeforeAnyConnection)
{
    // The server would answer correctly if reached. An empty connection list therefore proves the
    // failure came before any connect.
    ScriptedServer server(Always(kOk));
    Client c;
    auto req = MakeRequest(server.port());
    // The request gets a body first, so POST's body checks pass unless a row spoils the body or
    // its length on purpose.
    req->SetBody("0123456789");
    GetParam().spoil(*req);
    EXPECT_RESULT(GetParam().code, HttpClient_Post(c.h, &req->r));
    // Beyond the result code, each refusal must leave no connection at the server, an idle handle
    // and no socket.
    EXPECT_EQ(server.Stop().size(), 0u);
    EXPECT_EQ(c.h->state, (uint32_t)HTTP_STATE_IDLE);
    EXPECT_EQ(c.h->socket, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RunStart,
    ::testing::Values(
        StartCase{"TimeoutZero", [](Request& q) { q.r.timeoutUs = 0; }, HTTP_E_NO_TIMEOUT},
        StartCase{"NullBuffer", [](Request& q) { q.r.responseBuffer = nullptr; }, HTTP_E_NO_BUFFER},
        StartCase{"BufferSizeZero", [](Request& q) { q.r.responseSize = 0; }, HTTP_E_NO_BUFFER_SIZE},
        StartCase{"ProxyPortZero",
                  [](Request& q) {
                      // Only the proxy address is given, so the missing port is the check that
                      // fails.
                      q.r.useProxy = 1;
                      q.r.proxy.address = 1;
                  },
                  HTTP_E_PROXY_PORT},
        StartCase{"ProxyNoAddress",
                  [](Request& q) {
                      // Only the proxy port is given, so the missing address is the check that
                      // fails.
                      q.r.useProxy = 1;
                      q.r.proxy.port = 8080;
                  },
                  HTTP_E_PROXY_ADDRESS},
        StartCase{"ServerPortZero", [](Request& q) { q.r.server.port = 0; }, HTTP_E_SERVER_PORT},
        StartCase{"ServerNoAddress", [](Request& q) { q.r.server.address = 0; }, HTTP_E_SERVER_ADDRESS},
        // A failed dotted-quad parse must not become 0.0.0.0, the local host.
        StartCase{"ServerAllOnesNoName", [](Request& q) { q.r.server.address = 0xFFFFFFFFu; },
                  HTTP_E_SERVER_ADDRESS},
        StartCase{"EmptyPath", [](Request& q) { q.r.path[0] = '\0'; }, HTTP_E_NO_PATH},
        StartCase{"NullBody", [](Request& q) { q.r.body = nullptr; }, HTTP_E_NO_BODY},
        StartCase{"BodyLengthZero", [](Request& q) { q.r.bodyLength = 0; }, HTTP_E_NO_BODY_LENGTH},
        StartCase{"CrLfInPath", [](Request& q) { snprintf(q.r.path, sizeof(q.r.path), "/p\r\nX: y"); },
                  HTTP_E_BAD_ARGUMENT},
        StartCase{"LfInUserAgent", [](Request& q) { snprintf(q.r.userAgent, sizeof(q.r.userAgent), "a\nb"); },
                  HTTP_E_BAD_ARGUMENT},
        StartCase{"CrInReferer", [](Request& q) { snprintf(q.r.referer, sizeof(q.r.referer), "a\rb"); },
                  HTTP_E_BAD_ARGUMENT},
        StartCase{"CrInContentType",
                  [](Request& q) { snprintf(q.r.contentType, sizeof(q.r.contentType), "a\rb"); },
                  HTTP_E_BAD_ARGUMENT},
        StartCase{"LfInHostName",
                  [](Request& q) { snprintf(q.r.server.hostName, sizeof(q.r.server.hostName), "a\nb"); },
                  HTTP_E_BAD_ARGUMENT},
        StartCase{"LfInUser", [](Request& q) { snprintf(q.r.server.user, sizeof(q.r.server.user), "a\nb"); },
                  HTTP_E_BAD_ARGUMENT},
        // The proxy's texts are checked even when no proxy is used, so the
        // kept record can never carry a line break into a later request.
        StartCase{
            "LfInProxyHostName",
            [](Request& q) { snprintf(q.r.proxy.hostName, sizeof(q.r.proxy.hostName), "px\nX-Injected: 1"); },
            HTTP_E_BAD_ARGUMENT},
        StartCase{"CrInProxyUser",
                  [](Request& q) { snprintf(q.r.proxy.user, sizeof(q.r.proxy.user), "pu\rX-Injected: 1"); },
                  HTTP_E_BAD_ARGUMENT}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return i.param.name; });

TEST(HttpClientRun, NullArguments)
{
    Client c;
    Request req(1);
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_Post(nullptr, &req.r));
    EXPECT_RESULT(HTTP_E_NULL_REQUEST, HttpClient_Post(c.h, nullptr));
    EXPECT_RESULT(HTTP_E_BAD_HANDLE, HttpClient_RunRequest(nullptr, &req.r, HTTP_METHOD_GET));
    EXPECT_RESULT(HTTP_E_NULL_REQUEST, HttpClient_RunRequest(c.h, nullptr, HTTP_METHOD_GET));
}

// 0xFFFFFFFF together with a host name makes the client use the name. It writes 0 back into the
// caller's address, and the Host line carries the name and port.
TEST_F(NetTest, AllOnesAddressWithNameIsClearedInCallersRecord)
{
    ScriptedServer server(Always(kOk));
    Client c;
    Request req(server.port());
    snprintf(req.r.server.hostName, sizeof(req.r.server.hostName), "127.0.0.1");
    req.r.server.address = 0xFFFFFFFFu;
    // HTTP_I_LENGTH_REACHED is the success result: the answer's body reached its Content-Length.
    EXPECT_RESULT(HTTP_I_LENGTH_REACHED, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    EXPECT_EQ(req.r.server.address, 0u);
    auto seen = server.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("Host: 127.0.0.1:" + Port(server.port()) + "\r\n"), std::string::npos);
}

// Golden request bytes.
struct GoldenCase {
    // Each row gives the method, a fill step that gets the server's port for rows that point a
    // proxy at it, and the exact bytes expected.
    const char* name;
    uint32_t method;
    std::function<void(Request&, uint16_t)> fill;
    std::function<std::string(uint16_t)> expect;
};

class Golden : public NetTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(Golden, RequestBytes)
{
    // The server sees one connection, and its bytes are compared whole, so any change in header
    // order, spelling or spacing fails.
    ScriptedServer server(Always(kOk));
    Client c;
    Request req(server.port());
    GetParam().fill(req, server.port());
    EXPECT_RESULT(HTTP_I_LENGTH_REACHED, HttpClient_RunRequest(c.h, &req.r, GetParam().method));
    EXPECT_EQ(req.Body(), "ok");
    auto seen = server.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], GetParam().expect(server.port()));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Golden,
    ::testing::Values(
        GoldenCase{
            "DirectPost", HTTP_METHOD_POST,
            [](Request& q, uint16_t) {
                // The Host line carries the given name "cam" with the port, not the address the
                // connection actually goes to.
                snprintf(q.r.server.hostName, sizeof(q.r.server.hostName), "cam");
                snprintf(q.r.contentType, sizeof(q.r.contentType), "text/plain");
                q.SetBody("0123456789");
            },
            [](uint16_t p) {
                // With no userAgent set the default agent line appears. With keepAlive unset the
                // request says Connection: close. Content-Length 10 is the length of the body.
                return "POST /p HTTP/1.1\r\nAccept: */*\r\nContent-Type: text/plain\r\nHost: cam:" + Port(p) +
                       "\r\nUser-Agent: HLVN (ver=1.5.0.1)\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                       "Connection: close\r\nContent-Length: 10\r\n\r\n0123456789";
            }},
        GoldenCase{"ProxyKeepAliveGet", HTTP_METHOD_GET,
                   [](Request& q, uint16_t p) {
                       q.r.useProxy = 1;
                       q.r.proxy.address = htonl(INADDR_LOOPBACK);
                       q.r.proxy.port = p;
                       q.r.server.address = inet_addr("10.1.2.3");  // named only, never reached
                       q.r.server.port = 8080;
                       // keepAlive through a proxy yields both a Connection and a Proxy-Connection
                       // line with Keep-Alive.
                       q.r.keepAlive = 1;
                       snprintf(q.r.userAgent, sizeof(q.r.userAgent), "ua/1");
                       snprintf(q.r.referer, sizeof(q.r.referer), "http://r/");
                   },
                   [](uint16_t) {
                       return std::string(
                           "GET http://10.1.2.3:8080/p HTTP/1.1\r\nAccept: */*\r\nHost: 10.1.2.3:8080\r\n"
                           "User-Agent: ua/1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                           "Referer: http://r/\r\nConnection: Keep-Alive\r\n"
                           "Proxy-Connection: Keep-Alive\r\n\r\n");
                   }},
        GoldenCase{"RawHeaderGetsCrLf", HTTP_METHOD_GET,
                   [](Request& q, uint16_t) {
                       // A raw header replaces every generated line, so "ignored" never appears.
                       // The client adds the missing CRLF after the last raw line before the blank
                       // line.
                       snprintf(q.r.rawHeader, sizeof(q.r.rawHeader), "X-A: 1\r\nX-B: 2");
                       snprintf(q.r.userAgent, sizeof(q.r.userAgent), "ignored");
                   },
                   [](uint16_t) { return std::string("GET /p HTTP/1.1\r\nX-A: 1\r\nX-B: 2\r\n\r\n"); }},
        GoldenCase{"RawHeaderKeepsItsCrLf", HTTP_METHOD_POST,
                   [](Request& q, uint16_t) {
                       // A raw header that already ends in CRLF is not given a second one. The
                       // POST gets no generated Content-Length either.
                       snprintf(q.r.rawHeader, sizeof(q.r.rawHeader), "X-A: 1\r\n");
                       q.SetBody("abc");
                   },
                   [](uint16_t) { return std::string("POST /p HTTP/1.1\r\nX-A: 1\r\n\r\nabc"); }},
        GoldenCase{"BasicEmptyPassword", HTTP_METHOD_GET,
                   [](Request& q, uint16_t) {
                       // An empty password still yields an Authorization line, placed after the
                       // raw header lines.
                       snprintf(q.r.server.user, sizeof(q.r.server.user), "root");
                       q.r.server.scheme = HTTP_AUTH_BASIC;
                       snprintf(q.r.rawHeader, sizeof(q.r.rawHeader), "X: 1\r\n");
                   },
                   [](uint16_t) {
                       return std::string("GET /p HTTP/1.1\r\nX: 1\r\nAuthorization: Basic cm9vdDo=\r\n\r\n");
                   }},
        GoldenCase{"BasicRfc7617", HTTP_METHOD_GET,
                   [](Request& q, uint16_t) {
                       // The password contains a space. The expected line holds the Base64 of
                       // user, colon and password with nothing escaped.
                       snprintf(q.r.server.user, sizeof(q.r.server.user), "Aladdin");
                       snprintf(q.r.server.password, sizeof(q.r.server.password), "open sesame");
                       q.r.server.scheme = HTTP_AUTH_BASIC;
                       snprintf(q.r.rawHeader, sizeof(q.r.rawHeader), "X: 1\r\n");
                   },
                   [](uint16_t) {
                       return std::string(
                           "GET /p HTTP/1.1\r\nX: 1\r\nAuthorization: Basic "
                           "QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
                   }},
        // Proxy credentials stay home when no proxy is used.
        GoldenCase{"NoProxyNoProxyAuthorization", HTTP_METHOD_GET,
                   [](Request& q, uint16_t) {
                       // Proxy credentials and a proxy scheme are set, but useProxy is zero, so no
                       // Proxy-Authorization line may appear.
                       snprintf(q.r.proxy.user, sizeof(q.r.proxy.user), "pu");
                       snprintf(q.r.proxy.password, sizeof(q.r.proxy.password), "secret");
                       q.r.proxy.scheme = HTTP_AUTH_BASIC;
                       snprintf(q.r.rawHeader, sizeof(q.r.rawHeader), "X: 1\r\n");
                   },
                   [](uint16_t) { return std::string("GET /p HTTP/1.1\r\nX: 1\r\n\r\n"); }},
        // Scheme Digest with no credentials sends no line.
        GoldenCase{"DigestWithoutCredentials", HTTP_METHOD_GET,
                   [](Request& q, uint16_t) {
                       // Digest is named without a user or password, so the request must carry no
                       // Authorization line.
                       q.r.server.scheme = HTTP_AUTH_DIGEST;
                       snprintf(q.r.rawHeader, sizeof(q.r.rawHeader), "X: 1\r\n");
                   },
                   [](uint16_t) { return std::string("GET /p HTTP/1.1\r\nX: 1\r\n\r\n"); }}),
    [](const ::testing::TestParamInfo<GoldenCase>& i) { return i.param.name; });

// The whole header, blank line included, must fit 1,280 characters.
TEST_F(NetTest, RawHeaderBoundary)
{
    // The request line is 17 characters. With extra 0 the a-run is 1280 - 17 - 2 - 3 - 2 = 1256
    // characters. The header is then 17 + 3 ("X: ") + 1256 + 2 + 2 (blank line) = 1280, exactly
    // the limit; extra 1 gives 1281.
    const std::string line = "GET /p HTTP/1.1\r\n";
    for (size_t extra : {0u, 1u}) {
        ScriptedServer server(Always(kOk));
        Client c;
        Request req(server.port());
        // The trailing 2 in the subtraction is the CRLF that ends the raw line itself; the 2
        // before the 3 is kept for the blank line.
        std::string raw = "X: " + std::string(1280 - line.size() - 2 - 3 - 2 + extra, 'a') + "\r\n";
        snprintf(req.r.rawHeader, sizeof(req.r.rawHeader), "%s", raw.c_str());
        int32_t rc = HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET);
        auto seen = server.Stop();
        if (extra == 0) {
            EXPECT_RESULT(HTTP_I_LENGTH_REACHED, rc);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].size(), 1280u);
            EXPECT_EQ(seen[0].substr(seen[0].size() - 4), "\r\n\r\n");
        } else {
            EXPECT_RESULT(HTTP_E_HEADER_TOO_LONG, rc);
            ASSERT_EQ(seen.size(), 1u);
            // The server still records one connection, with no bytes. The client connects before
            // it finds that the header is too long, and sends nothing.
            EXPECT_EQ(seen[0], "");  // nothing went out
        }
    }
}

TEST_F(NetTest, LongFieldsAreRefusedNotCut)
{
    ScriptedServer server(Always(kOk));
    Client c;
    Request req(server.port());
    // A 1001-character path plus a 250-character content type cannot fit the 1280-character
    // header. The request is refused whole instead of having a field cut short.
    std::string path = "/" + std::string(1000, 'p');
    snprintf(req.r.path, sizeof(req.r.path), "%s", path.c_str());
    snprintf(req.r.contentType, sizeof(req.r.contentType), "%s", std::string(250, 't').c_str());
    req.SetBody("x");
    EXPECT_RESULT(HTTP_E_HEADER_TOO_LONG, HttpClient_Post(c.h, &req.r));
    auto seen = server.Stop();
    ASSERT_EQ(seen.size(), 1u);
    // As in the boundary test, the connection is made but not one byte is sent.
    EXPECT_EQ(seen[0], "");
}

// Basic text lengths the encoder takes or refuses; a refused one fails the
// request instead of sending it without credentials.
TEST_F(NetTest, BasicCredentialLengths)
{
    // length is the length of the text "user:password" that Basic encodes.
    struct Row {
        size_t length;
        bool accepted;
    } rows[] = {{91, true}, {92, false}, {93, true}, {94, false}};
    for (const Row& row : rows) {
        ScriptedServer server(Always(kOk));
        Client c;
        Request req(server.port());
        std::string user(40, 'u');
        // The user is 40 characters and the colon is 1, so the password is length - 41 characters.
        // For 91 that is 50 'w's, and the whole text is exactly 91 long.
        std::string password(row.length - 1 - user.size(), 'w');
        snprintf(req.r.server.user, sizeof(req.r.server.user), "%s", user.c_str());
        snprintf(req.r.server.password, sizeof(req.r.server.password), "%s", password.c_str());
        req.r.server.scheme = HTTP_AUTH_BASIC;
        int32_t rc = HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET);
        auto seen = server.Stop();
        // Every row opens one connection, accepted or not. A refused row sends nothing on it
        // instead of sending the request without credentials.
        ASSERT_EQ(seen.size(), 1u) << row.length;
        if (row.accepted) {
            EXPECT_RESULT(HTTP_I_LENGTH_REACHED, rc) << row.length;
            // An accepted row must carry exactly "Basic " and the Base64 of the full text, so
            // nothing is cut.
            EXPECT_EQ(HeaderValue(seen[0], "Authorization"), "Basic " + Base64(user + ":" + password));
        } else {
            EXPECT_RESULT(HTTP_E_HEADER_TOO_LONG, rc) << row.length;
            EXPECT_EQ(seen[0], "");
        }
    }
}

TEST(HttpClientDigest, Rfc2617Vector)
{
    // Room for the 32 hex digits of the response plus the terminating NUL.
    char out[33];
    HttpClient_DigestResponse(out, "Mufasa", "testrealm@host.com", "Circle Of Life",
                              "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", "GET",
                              "/dir/index.html");
    EXPECT_STREQ(out, "6629fae49393a05397450978507c4ef1");
}

TEST(HttpClientDigest, ChallengeFieldsAreNamesNotSubstrings)
{
    // Zero-initialised, so every field starts as an empty string before parsing.
    HttpSide side{};
    // "qop" inside the nonce and an unquoted realm must not confuse the reader.
    const char text[] = "nonce=\"abqopcd\", realm=r1, qop=\"auth,auth-int\", opaque=\"op\"";
    // The parser must match field names only at the start of a field. The "qop" inside the nonce
    // value is then not taken for the qop field, and the unquoted realm ends at its comma.
    HttpClient_ParseChallenge(&side, text, strlen(text));
    EXPECT_STREQ(side.nonce, "abqopcd");
    EXPECT_STREQ(side.realm, "r1");
    EXPECT_STREQ(side.qop, "auth,auth-int");
    EXPECT_STREQ(side.opaque, "op");
    // An unclosed quote stops at the end of the line, with a bounded copy.
    std::string longNonce = "nonce=\"" + std::string(300, 'n');
    HttpClient_ParseChallenge(&side, longNonce.data(), longNonce.size());
    EXPECT_EQ(std::string(side.nonce), std::string(128, 'n'));
}

// The retry table: challenge kind x credentials.
enum class Challenge { None, Basic, DigestQop, DigestNoQop };
// Missing sets no user or password. Accepted sends password "pw", which the server checks for.
// Refused sends "wrong".
enum class Creds { Missing, Accepted, Refused };

struct RetryCase {
    const char* name;
    Challenge challenge;
    Creds creds;
    // The number of connections the server sees, one for each request sent.
    size_t requests;
    int32_t code;
    // The scheme number the run leaves in the caller's server record: 0 with no challenge, 1 after
    // Basic, 2 after either Digest form.
    uint32_t scheme;
};

// Builds the challenge header a 401 carries. DigestQop offers two qop choices and an opaque;
// DigestNoQop offers neither. None yields no line, but a None server never answers 401.
std::string ChallengeLine(Challenge c)
{
    switch (c) {
    case Challenge::Basic:
        return "WWW-Authenticate: Basic realm=\"cam\"\r\n";
    case Challenge::DigestQop:
        return "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\", qop=\"auth,auth-int\", "
               "opaque=\"0paque\"\r\n";
    case Challenge::DigestNoQop:
        return "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\"\r\n";
    default:
        return "";
    }
}

// Judges one request on its own. Basic compares the whole header. DigestQop requires qop "auth"
// chosen from the offered list, the opaque echoed back, a 32-character cnonce and a response valid
// for "pw". DigestNoQop requires no cnonce at all.
bool Authorized(Challenge c, const std::string& request, const std::string& method)
{
    switch (c) {
    case Challenge::Basic:
        return HeaderValue(request, "Authorization") == "Basic " + Base64("admin:pw");
    case Challenge::DigestQop:
        return DigestField(request, "Authorization", "qop") == "auth" &&
               DigestField(request, "Authorization", "opaque") == "0paque" &&
               DigestField(request, "Authorization", "cnonce").size() == 32 &&
               DigestValid(request, "Authorization", method, "pw");
    case Challenge::DigestNoQop:
        return DigestField(request, "Authorization", "cnonce").empty() &&
               DigestValid(request, "Authorization", method, "pw");
    default:
        return false;
    }
}

class Retry : public NetTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retry, RequestsCodeAndScheme)
{
    const RetryCase& t = GetParam();
    // Each row runs for GET and for POST. The Digest response covers the method word, so the
    // checker is given the same word the client sends.
    for (uint32_t method : {HTTP_METHOD_GET, HTTP_METHOD_POST}) {
        std::string word = method == HTTP_METHOD_GET ? "GET" : "POST";
        // The server copies the case and the word into the handler. Each connection gets 200 only
        // if there is no challenge, or if the credentials are the accepted ones and they check
        // out; otherwise it gets 401 with the challenge.
        ScriptedServer server([t, word](int, const std::string& request) {
            bool ok = t.challenge == Challenge::None ||
                      (t.creds == Creds::Accepted && Authorized(t.challenge, request, word));
            if (ok) {
                return Answer(kOk);
            }
            return Answer("HTTP/1.1 401 Unauthorized\r\n" + ChallengeLine(t.challenge) +
                          "Content-Length: 0\r\n\r\n");
        });
        Client c;
        Request req(server.port());
        snprintf(req.r.path, sizeof(req.r.path), "/cgi-bin/admin/upload_map.cgi?camid=0");
        // Missing leaves user and password empty. The table shows the client then stops after the
        // first 401, making one request.
        if (t.creds != Creds::Missing) {
            snprintf(req.r.server.user, sizeof(req.r.server.user), "admin");
            snprintf(req.r.server.password, sizeof(req.r.server.password), "%s",
                     t.creds == Creds::Accepted ? "pw" : "wrong");
        }
        req.SetBody("body!");
        // Per the table, accepted credentials take two requests: the plain one that draws the
        // challenge, then the authenticated retry. Refused ones make four requests before giving
        // up, and the learned scheme is written back even then.
        EXPECT_RESULT(t.code, HttpClient_RunRequest(c.h, &req.r, method)) << word;
        auto seen = server.Stop();
        EXPECT_EQ(seen.size(), t.requests) << word;  // each on a connection of its own
        EXPECT_EQ(req.r.server.scheme, t.scheme) << word;
        if (t.code == HTTP_I_LENGTH_REACHED) {
            EXPECT_EQ(req.Body(), "ok");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retry,
    ::testing::Values(
        RetryCase{"NoChallenge", Challenge::None, Creds::Accepted, 1, HTTP_I_LENGTH_REACHED, 0},
        RetryCase{"BasicNoCreds", Challenge::Basic, Creds::Missing, 1, HTTP_E_UNAUTHORIZED, 1},
        RetryCase{"BasicAccepted", Challenge::Basic, Creds::Accepted, 2, HTTP_I_LENGTH_REACHED, 1},
        RetryCase{"BasicRefused", Challenge::Basic, Creds::Refused, 4, HTTP_E_UNAUTHORIZED, 1},
        RetryCase{"DigestQopNoCreds", Challenge::DigestQop, Creds::Missing, 1, HTTP_E_UNAUTHORIZED, 2},
        RetryCase{"DigestQopAccepted", Challenge::DigestQop, Creds::Accepted, 2, HTTP_I_LENGTH_REACHED, 2},
        RetryCase{"DigestQopRefused", Challenge::DigestQop, Creds::Refused, 4, HTTP_E_UNAUTHORIZED, 2},
        RetryCase{"DigestNoQopAccepted", Challenge::DigestNoQop, Creds::Accepted, 2, HTTP_I_LENGTH_REACHED,
                  2},
        RetryCase{"DigestNoQopRefused", Challenge::DigestNoQop, Creds::Refused, 4, HTTP_E_UNAUTHORIZED, 2}),
    [](const ::testing::TestParamInfo<RetryCase>& i) { return i.param.name; });

// A proxy that asks for Digest gets the proxy form of the line, with the blank
// before algorithm.
TEST_F(NetTest, ProxyDigest)
{
    // The proxy answers 407 with a Digest challenge until a request carries a Proxy-Authorization
    // valid for GET with the password "ppw".
    ScriptedServer proxy([](int, const std::string& request) {
        if (DigestValid(request, "Proxy-Authorization", "GET", "ppw")) {
            return Answer(kOk);
        }
        return Answer(
            "HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Digest realm=\"px\", nonce=\"pn\", qop=\"auth\"\r\n\r\n");
    });
    Client c;
    // The server port starts as 0 because the server is only named in the request line, never
    // reached; the proxy gets the connections.
    Request req(0);
    req.r.useProxy = 1;
    req.r.proxy.address = htonl(INADDR_LOOPBACK);
    req.r.proxy.port = proxy.port();
    req.r.server.address = inet_addr("10.9.9.9");
    req.r.server.port = 80;
    snprintf(req.r.proxy.user, sizeof(req.r.proxy.user), "pu");
    snprintf(req.r.proxy.password, sizeof(req.r.proxy.password), "ppw");
    EXPECT_RESULT(HTTP_I_LENGTH_REACHED, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    // The scheme learned from the 407 is written back into the caller's proxy record.
    EXPECT_EQ(req.r.proxy.scheme, HTTP_AUTH_DIGEST);
    auto seen = proxy.Stop();
    ASSERT_EQ(seen.size(), 2u);
    std::string line = HeaderValue(seen[1], "Proxy-Authorization");
    // The value before algorithm must end with its closing quote, followed by a comma and a blank.
    EXPECT_NE(line.find("\", algorithm=MD5"), std::string::npos) << line;
    // The server record has no credentials, so the retry carries no Authorization line for the
    // server.
    EXPECT_EQ(HeaderValue(seen[1], "Authorization"), "");
}

TEST_F(NetTest, QuoteInDigestUserIsRefused)
{
    // Each connection gets a 401 with a Digest challenge.
    ScriptedServer server(
        Always("HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"));
    Client c;
    Request req(server.port());
    // A quote in the user would end the quoted username in the Digest line.
    snprintf(req.r.server.user, sizeof(req.r.server.user), "a\"b");
    snprintf(req.r.server.password, sizeof(req.r.server.password), "pw");
    EXPECT_RESULT(HTTP_E_BAD_ARGUMENT, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    // Two connections show the refusal came on the retry, after the challenge was read, not among
    // the run-start checks.
    EXPECT_EQ(server.Stop().size(), 2u);
}

// The time budget covers the whole request.
struct BudgetCase {
    const char* name;
    uint32_t method;
};

class Budget : public NetTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(Budget, SilentServerEndsAfterTimeout)
{
    // The server accepts and reads but never answers. Only the budget can end the run.
    ScriptedServer server(Always("", Reply::Silent));
    Client c;
    Request req(server.port());
    // A budget of one second, in microseconds.
    req.r.timeoutUs = 1000000;
    req.SetBody("payload");
    auto start = std::chrono::steady_clock::now();
    EXPECT_RESULT(HTTP_E_RECV_TIMEOUT, HttpClient_RunRequest(c.h, &req.r, GetParam().method));
    double took = SecondsSince(start);
    // At least 0.9 s shows the run waited out most of its budget rather than failing early. Below
    // kStallCap shows the client itself ended the run.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, kStallCap);  // ended, and not by the test's own time-out
    EXPECT_EQ(server.Stop().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Methods, Budget,
                         ::testing::Values(BudgetCase{"Get", HTTP_METHOD_GET},
                                           BudgetCase{"Post", HTTP_METHOD_POST}),
                         [](const ::testing::TestParamInfo<BudgetCase>& i) { return i.param.name; });

TEST_F(NetTest, NeverAcceptingListenerEndsWithConnectTimeout)
{
    // The listener never accepts, so only the connect step can use up the budget.
    FullListener listener;
    // Descriptors are counted before the client exists. The count after the failed run, with the
    // client still alive, must be the same, so neither the handle nor the failed connect keeps one
    // open.
    int fds = CountFds();
    Client c;
    Request req(listener.port());
    req.r.timeoutUs = 1000000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_RESULT(HTTP_E_CONNECT_TIMEOUT, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, kStallCap);
    EXPECT_EQ(CountFds(), fds);
}

TEST_F(NetTest, RefusedConnectFailsAtOnce)
{
    // The scoped server is stopped when its block ends, so its port has no listener and a connect
    // to it is refused.
    int port = 0;
    {
        ScriptedServer gone(Always(kOk));
        port = gone.port();
    }
    Client c;
    Request req(static_cast<uint16_t>(port));
    // A budget far longer than any stall: the refusal is told by its code,
    // and the run must not sit out the budget.
    req.r.timeoutUs = 60000000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_RESULT(HTTP_E_CONNECT, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    // The refusal must come at once, well inside kStallCap, not after the 60-second budget.
    EXPECT_LT(SecondsSince(start), kStallCap);
}

TEST_F(NetTest, NameWithLessThanOneSecondFails)
{
    Client c;
    Request req(80);
    // Address 0 makes the client look up the name. The name sits under a top-level name reserved
    // never to resolve.
    req.r.server.address = 0;
    snprintf(req.r.server.hostName, sizeof(req.r.server.hostName), "camera.invalid");
    // A 0.9 s budget, and the run must end as a resolve failure rather than with a timeout code.
    req.r.timeoutUs = 900000;
    EXPECT_RESULT(HTTP_E_RESOLVE, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
}

// The budget is shared by the retries: a server that answers 401 slowly
// cannot stretch the request past its time-out.
TEST_F(NetTest, RetriesShareTheBudget)
{
    ScriptedServer server([](int, const std::string&) {
        // Each answer comes 0.4 s late. With a one-second budget, two 401s take 0.8 s, and a third
        // would arrive at 1.2 s, past the budget.
        usleep(400000);
        return Answer("HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n");
    });
    Client c;
    Request req(server.port());
    req.r.timeoutUs = 1000000;
    // A user with an empty password lets the client retry with Basic after each 401.
    snprintf(req.r.server.user, sizeof(req.r.server.user), "u");
    auto start = std::chrono::steady_clock::now();
    int32_t rc = HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET);
    double took = SecondsSince(start);
    // Which step the budget runs out in depends on how late the 401s come; it
    // is never the refused login that fresh budgets for each retry would give.
    EXPECT_TRUE(rc == HTTP_E_RECV_TIMEOUT || rc == HTTP_E_CONNECT_TIMEOUT || rc == HTTP_E_SEND_TIMEOUT)
        << Support_ResultName(rc);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, kStallCap);
    // Fresh budgets for each retry would allow all four requests, taking 1.6 s. Fewer than four
    // proves the retries share the single budget.
    EXPECT_LT(server.Stop().size(), 4u);
}

// A file body: prefix, part header, the file and trailer, exactly as long as
// declared; a file of another size is refused before anything is sent.
TEST_F(NetTest, FileBody)
{
    for (bool wrongSize : {false, true}) {
        ScriptedServer server(Always(kOk));
        Client c;
        Request req(server.port());
        FILE* f = tmpfile();
        // A 5000-byte file, flushed so it is complete before the client reads it.
        std::string content(5000, 'f');
        fwrite(content.data(), 1, content.size(), f);
        fflush(f);
        snprintf(req.r.bodyFile.prefix, sizeof(req.r.bodyFile.prefix), "PRE-");
        snprintf(req.r.bodyFile.partHeader, sizeof(req.r.bodyFile.partHeader), "PART\r\n");
        snprintf(req.r.bodyFile.trailer, sizeof(req.r.bodyFile.trailer), "\r\n-END-");
        req.r.bodyFile.file = f;
        // The body is sent in order: prefix, part header, file, trailer. That is 4 + 6 + 5000 + 7
        // = 5017 bytes.
        std::string expect = std::string("PRE-PART\r\n") + content + "\r\n-END-";
        // wrongSize declares 5018. The client must refuse this before it even connects, so the
        // server sees no connection at all.
        req.r.bodyLength = static_cast<uint32_t>(expect.size() + (wrongSize ? 1 : 0));
        // The raw header replaces the generated lines, so the declared length must be given here.
        snprintf(req.r.rawHeader, sizeof(req.r.rawHeader), "Content-Length: %u\r\n", req.r.bodyLength);
        int32_t rc = HttpClient_Post(c.h, &req.r);
        auto seen = server.Stop();
        fclose(f);
        if (wrongSize) {
            EXPECT_RESULT(HTTP_E_BAD_ARGUMENT, rc);
            EXPECT_EQ(seen.size(), 0u);
        } else {
            EXPECT_RESULT(HTTP_I_LENGTH_REACHED, rc);
            ASSERT_EQ(seen.size(), 1u);
            size_t body = seen[0].find("\r\n\r\n");
            ASSERT_NE(body, std::string::npos);
            // Everything after the header's blank line must be exactly the 5017 expected bytes.
            EXPECT_EQ(seen[0].substr(body + 4), expect);
        }
    }
}

// A large POST against a server that reads slowly: everything arrives, once.
TEST_F(NetTest, LargePostArrivesWhole)
{
    ScriptedServer server(Always(kOk));
    Client c;
    Request req(server.port());
    // 640404 bytes, large enough to need many sends.
    std::string body(640404, '\0');
    for (size_t i = 0; i < body.size(); ++i) {
        // The byte value changes with the index, so a lost, repeated or shifted chunk shows up as
        // a mismatch.
        body[i] = static_cast<char>(i * 131 + 7);
    }
    req.SetBody(body);
    EXPECT_RESULT(HTTP_I_LENGTH_REACHED, HttpClient_Post(c.h, &req.r));
    auto seen = server.Stop();
    ASSERT_EQ(seen.size(), 1u);
    size_t at = seen[0].find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    // EXPECT_TRUE reports a mismatch without printing both 640 KB strings.
    EXPECT_TRUE(seen[0].substr(at + 4) == body);
}

// A handle runs one request after the other; a learned challenge is used at
// once on the next request.
TEST_F(NetTest, HandleKeepsLearnedChallenge)
{
    // The server answers 401 with a Digest challenge until a GET carries a response valid for
    // "pw".
    ScriptedServer server([](int, const std::string& request) {
        if (DigestValid(request, "Authorization", "GET", "pw")) {
            return Answer(kOk);
        }
        return Answer(
            "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n\r\n");
    });
    Client c;
    for (int run = 0; run < 2; ++run) {
        Request req(server.port());
        snprintf(req.r.server.user, sizeof(req.r.server.user), "u");
        snprintf(req.r.server.password, sizeof(req.r.server.password), "pw");
        // Run 0 names no scheme and makes two requests: challenge, then retry. In run 1 the caller
        // names Digest, and the handle still holds the learned realm and nonce, so the first
        // request is already accepted.
        if (run == 1) {
            req.r.server.scheme = HTTP_AUTH_DIGEST;
        }
        EXPECT_RESULT(HTTP_I_LENGTH_REACHED, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    }
    // 2 requests from run 0 plus 1 from run 1 make 3.
    EXPECT_EQ(server.Stop().size(), 3u);
}

TEST_F(NetTest, ResetWipesUnusedCredentials)
{
    ScriptedServer server(Always(kOk));
    Client c;
    Request req(server.port());
    // A password with no user is never used, since the server never challenges.
    snprintf(req.r.server.password, sizeof(req.r.server.password), "topsecret");
    EXPECT_RESULT(HTTP_I_LENGTH_REACHED, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    // After the run, the handle's copy of the password must be empty, not left holding
    // "topsecret".
    EXPECT_EQ(c.h->server.host.password[0], '\0');
}

// A Digest challenge whose values would end the quoted value or the header
// line is refused: no second request goes out, and the run fails as a
// refused login.
struct BadChallengeCase {
    const char* name;
    bool proxy;
    // The challenge text after "Digest ". Each row puts a CR, an LF or a quote inside a value,
    // where it would end the quoted value or the header line.
    std::string challenge;  // the text after "Digest "
};

class BadChallenge : public NetTest, public ::testing::WithParamInterface<BadChallengeCase> {};

TEST_P(BadChallenge, IsRefusedWithoutRetry)
{
    const BadChallengeCase& t = GetParam();
    std::string answer = t.proxy ? "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest "
                                 : "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest ";
    // Every connection gets the same challenge. Content-Length 0 ends each answer at once.
    ScriptedServer server(Always(answer + t.challenge + "\r\nContent-Length: 0\r\n\r\n"));
    Client c;
    Request req(server.port());
    // Credentials go to the record the challenge is aimed at: the proxy for 407 rows, the server
    // for 401 rows.
    HttpHostInfo& side = t.proxy ? req.r.proxy : req.r.server;
    if (t.proxy) {
        req.r.useProxy = 1;
        req.r.proxy.address = htonl(INADDR_LOOPBACK);
        req.r.proxy.port = server.port();
    }
    snprintf(side.user, sizeof(side.user), "admin");
    snprintf(side.password, sizeof(side.password), "pw");
    // The run must fail as a refused login of the matching kind, not as a bad argument.
    EXPECT_EQ(HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET),
              t.proxy ? HTTP_E_PROXY_UNAUTHORIZED : HTTP_E_UNAUTHORIZED);
    auto seen = server.Stop();
    // Exactly one connection: the client never retries with values taken from the bad challenge.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].find("X-Injected"), std::string::npos);
    // Nothing of the refused challenge is kept for the handle's next request.
    const HttpSide& kept = t.proxy ? c.h->proxy : c.h->server;
    // The handle's kept realm, nonce, opaque and qop must all be empty, so a later request on this
    // handle cannot pick them up.
    EXPECT_STREQ(kept.realm, "");
    EXPECT_STREQ(kept.nonce, "");
    EXPECT_STREQ(kept.opaque, "");
    EXPECT_STREQ(kept.qop, "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BadChallenge,
    ::testing::Values(
        BadChallengeCase{"BareCrInRealm", false, "realm=\"cam\rX-Injected: yes\", nonce=\"n\""},
        BadChallengeCase{"BareLfInRealm", false, "realm=\"cam\nX-Injected: yes\", nonce=\"n\""},
        BadChallengeCase{"QuoteInRealm", false, "realm=cam\"X-Injected:yes, nonce=\"n\""},
        BadChallengeCase{"BareLfInNonce", false, "realm=\"cam\", nonce=\"n\nX-Injected: yes\""},
        BadChallengeCase{"QuoteInOpaque", false, "realm=\"cam\", nonce=\"n\", opaque=o\"X-Injected:yes"},
        BadChallengeCase{"BareCrInQop", false, "realm=\"cam\", nonce=\"n\", qop=\"auth\rX-Injected: yes\""},
        BadChallengeCase{"ProxyBareLfInRealm", true, "realm=\"px\nX-Injected: yes\", nonce=\"n\""},
        BadChallengeCase{"ProxyQuoteInNonce", true, "realm=\"px\", nonce=n\"X-Injected:yes"}),
    [](const ::testing::TestParamInfo<BadChallengeCase>& i) { return i.param.name; });

// Dotted host names are read in decimal: "010" is ten, not octal eight. No
// connection is made and no name is looked up; only the resolver step runs.
TEST(HttpClientResolve, DottedNamesAreDecimal)
{
    struct Row {
        const char* name;
        const char* address;
    };
    const Row rows[] = {
        {"127.0.0.010", "127.0.0.10"},
        {"127.010.0.1", "127.10.0.1"},
        {"127.000.001.001", "127.0.1.1"},
        {"127.0.0.1", "127.0.0.1"},
    };
    for (const Row& row : rows) {
        Client c;
        // Resolving is called directly, not from a run, so the budget and phase start tick that a
        // run would set are set here by hand.
        c.h->budgetUs = 2000000;
        c.h->phaseTick = SysUtility_GetTickMs(nullptr);
        // Leading zeros are read as decimal: "010" becomes 10, and "000.001.001" becomes 0.1.1.
        snprintf(c.h->server.host.hostName, sizeof(c.h->server.host.hostName), "%s", row.name);
        c.h->server.host.address = 0;
        // Each row must resolve without a lookup and give the same address that inet_addr returns
        // for the plain form.
        ASSERT_RESULT(HTTP_OK, HttpClient_ResolveHosts(c.h, 2)) << row.name;
        EXPECT_EQ(c.h->server.host.address, inet_addr(row.address)) << row.name;
    }
}

// An early final answer to a POST whose body is still going out: the body
// is never finished, and the wait for the rest of the answer must block
// rather than poll without waiting.
TEST_F(NetTest, EarlyAnswerToPostWaitsWithoutSpinning)
{
    // A raw listener is used instead of the scripted server, because this server must stop reading
    // after the header.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding port 0 lets the system pick a free port, which getsockname then reads back.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof(a);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);

    // The server reads the header only, answers with half a body, and never
    // reads the request body, so the client cannot finish sending it.
    std::atomic<bool> done{false};
    // Written by the server thread and read only after join, so the close below sees the accepted
    // descriptor.
    int peer = -1;
    std::thread server([&] {
        peer = accept(listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        std::string header;
        char ch = 0;
        // Reads one byte at a time, so nothing past the blank line is taken from the body.
        while (header.find("\r\n\r\n") == std::string::npos && recv(peer, &ch, 1, 0) == 1) {
            header += ch;
        }
        // Content-Length 4 but only "ab" for now. The client has the final answer while its body
        // is still unsent.
        const char part[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab";
        (void)send(peer, part, sizeof(part) - 1, MSG_NOSIGNAL);
        // The rest after a second; the client waits for it meanwhile.
        for (int i = 0; i < 100 && !done; ++i) {
            usleep(10000);
        }
        (void)send(peer, "cd", 2, MSG_NOSIGNAL);
    });

    Client c;
    Request req(ntohs(a.sin_port));
    // A 20-second budget, far longer than the one-second delay, so only the delayed bytes end the
    // run.
    req.r.timeoutUs = 20000000;
    // A 32 MiB body (32 << 20 bytes), far more than the server reads. Sending cannot finish, and
    // the client has to turn to the answer.
    req.SetBody(std::string(32u << 20, 'b'));
    // The counters are reset and switched on only around the single Post call on this thread.
    t_polls = 0;
    t_zeroPolls = 0;
    t_countPolls = true;
    auto start = std::chrono::steady_clock::now();
    int32_t rc = HttpClient_Post(c.h, &req.r);
    double wall = SecondsSince(start);
    t_countPolls = false;
    // done is set before join, so the server thread leaves its wait loop if it is still in it.
    done = true;
    server.join();
    close(peer);
    close(listener);

    EXPECT_RESULT(HTTP_I_LENGTH_REACHED, rc);
    // All four body bytes arrive, "ab" first and then the delayed "cd".
    EXPECT_EQ(std::string(req.buffer.data(), 4), "abcd");
    // At least 0.5 s shows the client really waited for the late bytes instead of returning with
    // half a body.
    EXPECT_GE(wall, 0.5);
    // Sending and looking for the answer take turns a few times while the
    // body goes out; after the answer each wait blocks. A client that polls
    // without waiting for the second it is kept waiting makes thousands of
    // calls even when it gets little of a core.
    RecordProperty("polls", static_cast<int>(t_polls));
    // Both counts are recorded in the test report, so they can be seen even when the test passes.
    RecordProperty("zero_polls", static_cast<int>(t_zeroPolls));
    EXPECT_GT(t_polls, 0) << "the poll counter is not linked in";
    // Fewer than 200 zero-timeout polls and fewer than 400 polls in all across roughly a second of
    // waiting. A client that only looked without waiting would make thousands.
    EXPECT_LT(t_zeroPolls, 200) << t_polls << " polls in a wait of " << wall << " s";
    EXPECT_LT(t_polls, 400) << t_zeroPolls << " of them without waiting, in " << wall << " s";
}

}  // namespace
