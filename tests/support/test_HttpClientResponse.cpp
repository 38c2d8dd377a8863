// The HTTP client's response reader: every response of the table is sent
// whole and cut at every position, from a scripted server on loopback.
#include "HttpClientTestUtil.h"

#include <cstring>

using namespace httptest;

namespace {

// bytes is what the server sends and end whether it then closes; bufferSize is the receive buffer,
// code and body the expected result and buffer contents, and scheme the expected server.scheme (0
// when no challenge came).
struct ResponseCase {
    const char* name;
    std::string bytes;
    Reply::End end;
    size_t bufferSize;
    int32_t code;
    std::string body;
    uint32_t scheme = 0;
    std::string headerText = "";  // expected caller's header text, when set
};

std::string Chunked(const std::string& chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

// Chunk sizes 0x1000, 0x1234 and 0x10 are written as "1000", "1234" and "10"; each chunk repeats
// 'a' + n % 26, e.g. 4096 % 26 = 14 gives 'o'.
std::string BigChunks()
{
    std::string out;
    for (size_t n : {0x1000u, 0x1234u, 0x10u}) {
        char line[16];
        snprintf(line, sizeof(line), "%zx\r\n", n);
        out += line + std::string(n, static_cast<char>('a' + n % 26)) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The concatenated chunk data, 4096 + 4660 + 16 = 8772 bytes, which fits the 0x4000 buffer used
// below.
std::string BigBody()
{
    return std::string(0x1000, 'a' + 0x1000 % 26) + std::string(0x1234, 'a' + 0x1234 % 26) +
           std::string(0x10, 'a' + 0x10 % 26);
}

// A body of exactly bufferSize bytes ends in HTTP_E_BUFFER_FULL while one byte less ends normally;
// 404 maps to index 21 (0x80010115 in IndexTable), and 208, 511 and 600 have no index, so they
// give HTTP_E_STATUS.
const ResponseCase kCases[] = {
    {"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", Reply::KeepOpen, 64,
     HTTP_I_LENGTH_REACHED, "hello", 0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
    {"ContentLengthLowerCase", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", Reply::KeepOpen, 64,
     HTTP_I_LENGTH_REACHED, "hello"},
    {"LengthFillsBuffer", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef", Reply::KeepOpen,
     16, HTTP_E_BUFFER_FULL, "0123456789abcdef"},
    {"LengthOneBelowBuffer", "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n0123456789abcde", Reply::KeepOpen,
     16, HTTP_I_LENGTH_REACHED, "0123456789abcde"},
    {"LengthZeroKeptOpen", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Reply::KeepOpen, 64,
     HTTP_I_LENGTH_REACHED, ""},
    {"LengthZeroClosed", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Reply::Close, 64,
     HTTP_I_LENGTH_REACHED, ""},
    {"EndsByClose", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil the end", Reply::Close, 64, HTTP_I_CLOSED,
     "until the end"},
    {"TwoChunks", Chunked("5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n"), Reply::KeepOpen, 64, HTTP_I_LAST_CHUNK,
     "hello, world"},
    {"ChunkExtensionsAndTrailers", Chunked("5;name=abc\r\nhello\r\n0;last\r\nX-Trailer: 1\r\nY: 2\r\n\r\n"),
     Reply::KeepOpen, 64, HTTP_I_LAST_CHUNK, "hello"},
    {"EmptyChunkedBody", Chunked("0\r\n\r\n"), Reply::KeepOpen, 64, HTTP_I_LAST_CHUNK, ""},
    {"UpperCaseHexChunk", Chunked("A\r\n0123456789\r\n00\r\n\r\n"), Reply::KeepOpen, 64, HTTP_I_LAST_CHUNK,
     "0123456789"},
    {"ChunkedWinsOverLength",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
     Reply::KeepOpen, 64, HTTP_I_LAST_CHUNK, "hello"},
    {"ContinueThenOk", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     Reply::Close, 64, HTTP_I_LENGTH_REACHED, "ok", 0,
     "HTTP/1.1 100 Continue\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n"},
    {"NotFoundBodyDelivered", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", Reply::KeepOpen, 64,
     HTTP_STATUS_RESULT(21), "gone"},
    {"Status208", "HTTP/1.1 208 Already\r\nContent-Length: 0\r\n\r\n", Reply::Close, 64, HTTP_E_STATUS, ""},
    {"Status511", "HTTP/1.1 511 Net\r\nContent-Length: 0\r\n\r\n", Reply::Close, 64, HTTP_E_STATUS, ""},
    {"Status600", "HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n", Reply::Close, 64, HTTP_E_STATUS, ""},
    {"ShortStatusLine", "HTTP/1.1 20\r\n\r\n", Reply::Close, 64, HTTP_E_STATUS, ""},
    {"UnauthorizedBasic", "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n", Reply::KeepOpen,
     64, HTTP_E_UNAUTHORIZED, "", HTTP_AUTH_BASIC},
    {"UnauthorizedDigest", "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"x\", nonce=\"y\"\r\n\r\n",
     Reply::KeepOpen, 64, HTTP_E_UNAUTHORIZED, "", HTTP_AUTH_DIGEST},
    // A close before the response is complete is a failure, never success.
    {"ClosedBeforeStatus", "", Reply::Close, 64, HTTP_E_CLOSED_EARLY, ""},
    {"ClosedInHeader", "HTTP/1.1 200 OK\r\nContent-Le", Reply::Close, 64, HTTP_E_CLOSED_EARLY, ""},
    {"ClosedBeforeLength", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", Reply::Close, 64,
     HTTP_E_CLOSED_EARLY, "short"},
    {"ClosedBeforeLastChunk", Chunked("5\r\nhello\r\n"), Reply::Close, 64, HTTP_E_CLOSED_EARLY, "hello"},
    {"BadChunkSize", Chunked("zz\r\nhello\r\n0\r\n\r\n"), Reply::KeepOpen, 64, HTTP_E_CHUNK, ""},
    {"ChunkDataWithoutCrLf", Chunked("5\r\nhelloXX0\r\n\r\n"), Reply::KeepOpen, 64, HTTP_E_CHUNK, "hello"},
};

// Combines the loopback fixture with parameters taken from kCases.
class Response : public NetTest, public ::testing::WithParamInterface<ResponseCase> {};

// One server answers every plan: connection index picks plans[index % size], and since each plan
// uses a new Client and Request, connection i gets plan i.
void RunCase(const ResponseCase& t, const std::vector<std::vector<size_t>>& plans)
{
    ScriptedServer server([&t, &plans](int index, const std::string&) {
        Reply r = Answer(t.bytes, t.end);
        r.splits = plans[static_cast<size_t>(index) % plans.size()];
        return r;
    });
    for (size_t i = 0; i < plans.size(); ++i) {
        Client c;
        Request req(server.port(), t.bufferSize);
        req.r.timeoutUs = 30000000;  // every case ends by its framing; this only caps a hang
        // Labels failures with the cut position so a failing split can be reproduced.
        std::string at = plans[i].empty() ? "whole" : "cut at " + std::to_string(plans[i][0]);
        ASSERT_RESULT(t.code, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET)) << at;
        ASSERT_EQ(req.Body(), t.body) << at;
        // The buffer was cleared: a zero byte stands behind every body that fits.
        if (t.body.size() < t.bufferSize) {
            ASSERT_EQ(req.buffer[t.body.size()], '\0') << at;
        }
        ASSERT_EQ(req.r.server.scheme, t.scheme) << at;
        if (!t.headerText.empty()) {
            ASSERT_EQ(std::string(req.r.responseHeader), t.headerText) << at;
        }
    }
    // One request per plan proves that no case triggered a retry or an extra connection.
    EXPECT_EQ(server.Stop().size(), plans.size());
}

TEST_P(Response, WholeAndCutAtEveryPosition)
{
    const ResponseCase& t = GetParam();
    // The empty plan sends the response whole; then one plan per inner cut, e.g. 3 bytes give {},
    // {1}, {2}.
    std::vector<std::vector<size_t>> plans{{}};
    for (size_t cut = 1; cut < t.bytes.size(); ++cut) {
        plans.push_back({cut});
    }
    RunCase(t, plans);
}

INSTANTIATE_TEST_SUITE_P(Table, Response, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResponseCase>& i) { return i.param.name; });

// Chunks of 4 KiB and more, with each size line cut at every position and
// the data delivered in several pieces.
TEST_F(NetTest, LargeChunksWithSplitSizeLines)
{
    // 0x4000 = 16384 bytes, larger than the 8772-byte body, so the chunked end decides the result.
    ResponseCase t{"Large", Chunked(BigChunks()), Reply::KeepOpen, 0x4000, HTTP_I_LAST_CHUNK, BigBody()};
    std::vector<std::vector<size_t>> plans{{}};
    size_t from = 0;
    // For each CRLF at offset from, cuts fall at from through from + 7, crossing each size line
    // and its line end, and a second cut 1000 bytes later splits the chunk data.
    while ((from = t.bytes.find("\r\n", from)) != std::string::npos) {
        for (size_t d = 0; d < 8; ++d) {
            if (from + d < t.bytes.size()) {
                plans.push_back({from + d, from + d + 1000});
            }
        }
        from += 2;
    }
    RunCase(t, plans);
}

// The header must fit 1,280 bytes; one more is a failure, not "closed".
TEST_F(NetTest, HeaderSizeLimit)
{
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX: ";
    for (size_t extra : {0u, 1u}) {
        // start + fill + "\r\n\r\n" is 1280 + extra bytes: exactly 1280 fits, 1281 is too long.
        std::string header = start + std::string(1280 - start.size() - 4 + extra, 'h') + "\r\n\r\n";
        ScriptedServer server(Always(header + "ok", Reply::KeepOpen));
        Client c;
        Request req(server.port());
        int32_t rc = HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET);
        EXPECT_RESULT(extra == 0 ? HTTP_I_LENGTH_REACHED : HTTP_E_RESPONSE_HEADER_TOO_LONG, rc) << extra;
    }
}

// A challenge nonce longer than its field is cut to 128 characters.
TEST_F(NetTest, LongNonceIsCut)
{
    // 200 characters, well over the 128 the nonce field keeps.
    std::string nonce(200, 'n');
    ScriptedServer server(Always("HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"" + nonce +
                                 "\", qop=\"auth\"\r\n\r\n"));
    Client c;
    Request req(server.port());
    snprintf(req.r.server.user, sizeof(req.r.server.user), "u");
    EXPECT_RESULT(HTTP_E_UNAUTHORIZED, HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET));
    auto seen = server.Stop();
    // seen[1] is the first request sent after the challenge, so it carries the cut nonce.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(DigestField(seen[1], "Authorization", "nonce"), std::string(128, 'n'));
}

TEST(HttpClientStatus, IndexTable)
{
    // Results are 0x80010100 + index: 100 is index 1, 404 index 0x15; 306 and 307 share one index,
    // as do 506 and 510.
    struct Row {
        int32_t status;
        uint32_t result;
    } rows[] = {{100, 0x80010101}, {101, 0x80010102}, {200, 0x80010103}, {201, 0x80010104},
                {206, 0x80010109}, {300, 0x8001010A}, {306, 0x80010110}, {307, 0x80010110},
                {400, 0x80010111}, {401, 0x80010112}, {404, 0x80010115}, {407, 0x80010118},
                {417, 0x80010122}, {500, 0x80010123}, {506, 0x80010129}, {510, 0x80010129}};
    for (const Row& r : rows) {
        EXPECT_RESULT((int32_t)r.result, HTTP_STATUS_RESULT(HttpClient_StatusIndex(r.status))) << r.status;
    }
    for (int32_t none : {0, 99, 102, 207, 208, 308, 418, 507, 511, 600}) {
        // Index 0 means the status has no entry.
        EXPECT_EQ(HttpClient_StatusIndex(none), 0u) << none;
    }
}

TEST(HttpClientChunk, ParseHex)
{
    EXPECT_EQ(HttpClient_ParseHex("1a", 2), 0x1au);
    EXPECT_EQ(HttpClient_ParseHex("0", 1), 0u);
    EXPECT_EQ(HttpClient_ParseHex("00", 2), 0u);
    // A leading 0x is accepted and skipped.
    EXPECT_EQ(HttpClient_ParseHex("0x10", 4), 0x10u);
    // Beyond a 32-bit long, the digits are added on top of the saturated value.
    EXPECT_EQ(HttpClient_ParseHex("80000000", 8), 0x7FFFFFFFu + 0x80000000u);
    // Sixteen digits far exceed 32 bits; only a result above 0xFFFFFFFF is required.
    EXPECT_GT(HttpClient_ParseHex("FFFFFFFFFFFFFFFF", 16), 0xFFFFFFFFu);
}

}  // namespace
