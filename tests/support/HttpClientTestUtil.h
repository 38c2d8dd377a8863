// Shared by the HTTP client's tests: a handle, a request on loopback and a
// fixture that catches leaked descriptors.
#pragma once

#include "FailingHeap.h"
#include "HttpClient.h"
#include "HttpClient_Private.h"
#include "HttpTestServer.h"
#include "ResultCodeAssert.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace httptest {

struct Client {
    HttpClientHandle* h = nullptr;
    Client()
    {
        EXPECT_RESULT(HTTP_OK, HttpClient_Create(&h, HTTP_CLIENT_VERSION));
        HttpClient_SetIdleSleep(h, 0);
    }
    ~Client() { HttpClient_Destroy(&h); }
};

struct Request {
    HttpRequest r{};
    std::vector<char> buffer;
    std::string body;
    explicit Request(uint16_t port, size_t bufferSize = 4096)
    {
        buffer.assign(bufferSize, 'x');
        r.server.address = htonl(INADDR_LOOPBACK);
        r.server.port = port;
        snprintf(r.path, sizeof(r.path), "/p");
        // Long enough for any stall of a busy machine; budget tests set their own.
        r.timeoutUs = 30000000;
        r.responseBuffer = buffer.data();
        r.responseSize = static_cast<uint32_t>(buffer.size());
    }
    void SetBody(const std::string& b)
    {
        body = b;
        r.body = body.data();
        r.bodyLength = static_cast<uint32_t>(body.size());
    }
    std::string Body() const { return std::string(buffer.data(), r.responseSize); }
};

inline std::unique_ptr<Request> MakeRequest(uint16_t port, size_t bufferSize = 4096)
{
    return std::make_unique<Request>(port, bufferSize);
}

inline Reply Answer(const std::string& bytes, Reply::End end = Reply::Close)
{
    Reply r;
    r.bytes = bytes;
    r.end = end;
    return r;
}

inline Handler Always(const std::string& bytes, Reply::End end = Reply::Close)
{
    return [bytes, end](int, const std::string&) { return Answer(bytes, end); };
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override { fds_ = CountFds(); }
    void TearDown() override { EXPECT_EQ(CountFds(), fds_) << "a descriptor leaked"; }
    int fds_ = 0;
};

// Runs `run` once on a counting heap, expecting `clean`, then once more for
// each of its allocations with that one failing, expecting HTTP_E_NO_MEMORY;
// no run may leave a block behind. Gives the allocations of the clean run.
template <class Run>
long ExpectEachAllocationFailureClean(Run run, int32_t clean)
{
    {
        FailingHeap heap;
        EXPECT_RESULT(clean, run()) << "the clean run";
        EXPECT_EQ(heap.Live(), 0u) << "the clean run";
    }
    return ForEachAllocationFailure(run, [](long k, int32_t code, const FailingHeap& heap) {
        EXPECT_TRUE(heap.Failed()) << "allocation " << k;
        EXPECT_RESULT(HTTP_E_NO_MEMORY, code) << "allocation " << k;
        EXPECT_EQ(heap.Live(), 0u) << "allocation " << k;
    });
}

// An upper bound for runs that must end on their own: far beyond any stall of
// a loaded machine, so only a run that does not end reaches it.
constexpr double kStallCap = 30.0;

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace httptest
