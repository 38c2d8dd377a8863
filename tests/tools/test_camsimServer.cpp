// camsim's connection handling on its own: a request whose handler throws
// gets a 500 answer and ends that connection, not the process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "HttpServer.h"

namespace {

class ThrowingHandler : public camsim::Handler {
public:
    bool Precheck(const camsim::Request&, camsim::Response&) override { return false; }
    camsim::Response Handle(const camsim::Request& req) override
    {
        calls++;
        if (req.path == "/throw") {
            throw std::length_error("vector");
        }
        camsim::Response r;
        r.body = "fine\r\n";
        return r;
    }
    std::atomic<int> calls{0};
};

// Sends the requests, ends the sending side and reads every answer.
std::string Exchange(camsim::Handler& handler, const std::string& requests)
{
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::atomic<bool> stop{false};
    std::thread server([&] { camsim::ServeConnection(pair[0], &handler, nullptr, false, stop); });
    EXPECT_EQ(send(pair[1], requests.data(), requests.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(requests.size()));
    shutdown(pair[1], SHUT_WR);
    std::string answers;
    char buf[4096];
    ssize_t n;
    while ((n = recv(pair[1], buf, sizeof buf, 0)) > 0) {
        answers.append(buf, static_cast<size_t>(n));
    }
    server.join();
    close(pair[1]);
    return answers;
}

TEST(CamsimServer, ThrowingRequestGetsServerErrorAndClose)
{
    ThrowingHandler handler;
    std::string answers = Exchange(handler, "GET /throw HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answers.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << answers;
    EXPECT_NE(answers.find("Connection: close\r\n"), std::string::npos) << answers;
    // The connection ends after the failed request; the next one is not read.
    EXPECT_EQ(answers.find("fine"), std::string::npos) << answers;
    EXPECT_EQ(handler.calls, 1);
    // The process goes on: the next connection is served.
    std::string next = Exchange(handler, "GET /after HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(next.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next;
    EXPECT_NE(next.find("fine\r\n"), std::string::npos) << next;
}

}  // namespace
