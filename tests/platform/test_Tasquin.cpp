// Tasquin stand-in against camsim: chained reads from inside callbacks, the
// status of every failure, follow-up requests, withdrawal and release.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "CamSimProcess.h"
#include "Loopback.h"
#include "Tasquin.h"

namespace {

// A picture getter shaped like the tool's: start, then chained reads into a
// fixed block, collected until an end code; the transfer is released from
// inside the last callback.
struct Getter {
    // The agent is created in the constructor and released in the destructor. transfer is 0
    // whenever no request is open, and Finish checks that after releasing it.
    TasquinAgent* agent = nullptr;
    TasquinToken token{};
    TasquinTransfer transfer = 0;
    // Every chained read lands in this block, so a read delivers at most 4096 bytes. The first
    // test expects ceil(size / 4096) reads: for a 9000-byte picture, (9000 + 4095) / 4096 gives 3.
    uint8_t block[4096];
    std::string collected;
    // Counts only notices that carried bytes, so the empty-body test expects 0.
    int reads = 0;
    // Finish sets status and finished under this lock from the callback side, and Wait sleeps on
    // done until finished turns true.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    // Stays 1 until Finish stores the final status.
    int32_t status = 1;
    std::string followUp;  // a URL to request from inside the last callback
    std::string user = "root", password = "camsim";
    // Milliseconds that each callback sleeps before doing its work. This keeps a callback running
    // long enough for a release to meet it.
    int slowMs = 0;
    // Incremented on entry to every callback, before any sleep, so a test can spin until the first
    // callback has begun.
    std::atomic<int> callbacks{0};
    std::atomic<int>* inside = nullptr;  // callbacks running now

    Getter() { EXPECT_EQ(SCHEAGENT_Initialize(&agent, 1), 0); }
    // Removes the token by its self pointer, which is still null when Start never ran; the
    // removed-token test shows that removing null returns 0. Release runs in the destructor body,
    // before any member is destroyed, so a callback it waits for still finds the block, lock and
    // strings intact.
    ~Getter()
    {
        SCHEAGENT_RemoveToken(agent, 1, token.self);
        EXPECT_EQ(SCHEAGENT_Release(&agent), 0);
    }

    // Returns the SetConnURL error unchanged when the URL or the credentials are refused, without
    // opening a transfer. Otherwise it returns the result of InitEx, whose callbacks receive this
    // getter as context.
    int32_t Start(const std::string& url)
    {
        TasquinHttpRequest req;
        memset(&req, 0, sizeof req);
        int32_t r =
            SMO_HttpRequest_SetConnURL(&req, url.c_str(), user.c_str(), password.c_str(), 0, 0, 0, 0, 0, 0);
        if (r != 0) {
            return r;
        }
        // A budget that the test set before Start is kept, such as 300 ms for the silent camera. A
        // budget of zero becomes 300000 ms.
        token.budgetMs = token.budgetMs == 0 ? 300000 : token.budgetMs;
        // The token carries a pointer to itself, which the destructor later hands to RemoveToken.
        token.self = &token;
        STATOKEN_TouchToken(&token);
        return SMO_HttpRequest_InitEx(agent, &token, OnStep, this, &req, &transfer,
                                      url.compare(0, 5, "https") == 0);
    }
    // Called from inside a callback with the final status. The transfer is released right there,
    // and the test expects that release to return 0 and to zero the handle.
    void Finish(int32_t s)
    {
        EXPECT_EQ(COMMON_TI_Release(&transfer), 0);
        EXPECT_EQ(transfer, 0u);
        // A follow-up runs only after a complete transfer. It is cleared before the new Start, so
        // the second Finish takes the normal path. collected is emptied so that only the
        // follow-up's body remains, and finished stays false until then.
        if (!followUp.empty() && s == TASQUIN_S_COMPLETE) {
            std::string next = followUp;
            followUp.clear();
            collected.clear();
            EXPECT_EQ(Start(next), 0);
            return;
        }
        // status is written under the lock together with finished, so Wait's predicate sees both
        // at once.
        std::lock_guard<std::mutex> g(lock);
        status = s;
        finished = true;
        done.notify_all();
    }
    // Wraps every callback: the first notice from InitEx and each read completion. It counts the
    // call, brackets Step with the shared inside counter, and sleeps first when slowMs is set.
    static void OnStep(const TasquinNotice* n)
    {
        auto* self = static_cast<Getter*>(n->context);
        // The counter pointer is copied once, so the decrement after Step hits the same counter as
        // the increment.
        std::atomic<int>* inside = self->inside;
        if (inside != nullptr) {
            (*inside)++;
        }
        self->callbacks++;
        if (self->slowMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(self->slowMs));
        }
        Step(self, n);
        if (inside != nullptr) {
            (*inside)--;
        }
    }
    // A nonzero status ends the transfer, both on a failure and on TASQUIN_S_COMPLETE, and no
    // bytes may come with it. A zero status appends the bytes that the last read left in block
    // (none for the opening notice) and chains the next read into the same block.
    static void Step(Getter* self, const TasquinNotice* n)
    {
        if (n->status != 0) {
            EXPECT_EQ(n->bytes, 0u);
            self->Finish(n->status);
            return;
        }
        self->collected.append(reinterpret_cast<char*>(self->block), n->bytes);
        if (n->bytes > 0) {
            self->reads++;
        }
        // The read is issued from inside the callback, and its completion re-enters OnStep. A
        // negative return is treated as final and passed straight to Finish.
        int32_t r =
            COMMON_TI_ReadData(self->transfer, n->item, OnStep, self, sizeof self->block, self->block, 1);
        if (r < 0) {
            self->Finish(r);
        }
    }
    // Returns false if 30 seconds pass without Finish. The tests turn that into a failed assertion
    // rather than a hang.
    bool Wait()
    {
        std::unique_lock<std::mutex> g(lock);
        return done.wait_for(g, std::chrono::seconds(30), [&] { return finished; });
    }
};

// One connection on 127.0.0.1: reads the request, answers 200 with a body of
// `total` bytes, sends `first` of them at once and the rest `piece` bytes
// every `gapMs`; with piece 0 it then holds the connection silently.
class TrickleServer {
public:
    // The listening socket is bound before the thread starts, so Url is usable as soon as the
    // constructor returns. The backlog of 1 matches the single connection that Serve accepts. The
    // thread lambda copies its arguments.
    TrickleServer(size_t total, size_t first, size_t piece, int gapMs)
    {
        listener_ = BindLoopback(SOCK_STREAM, port_);
        EXPECT_EQ(listen(listener_, 1), 0);
        thread_ = std::thread([=] { Serve(total, first, piece, gapMs); });
    }
    // stop_ is set before join. Serve waits only in 50 ms polls that check stop_, and the trickle
    // loop checks it between pieces, so join returns soon after.
    ~TrickleServer()
    {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string Url() const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/viewer/video.jpg";
    }

private:
    // Waits for fd to be readable; false once stopped.
    bool Readable(int fd)
    {
        // Polls in 50 ms slices so that a stop is noticed between them. An error or a hang-up also
        // makes poll return positive, and recv is left to report it.
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }
    void Serve(size_t total, size_t first, size_t piece, int gapMs)
    {
        // If no client arrives before the destructor runs, there is nothing to serve.
        if (!Readable(listener_)) {
            return;
        }
        int fd = accept(listener_, nullptr, nullptr);
        std::string request;
        char buf[1024];
        // Reads until the blank line that ends the request headers. The request is never parsed:
        // every request gets the same answer.
        while (request.find("\r\n\r\n") == std::string::npos && Readable(fd)) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        // Content-Length announces the full total even when only part of the body is ever sent, so
        // the client waits for the rest.
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(total) +
            "\r\n\r\n";
        std::string body(total, 'p');
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // Example: total 2000, first 0, piece 80, gap 100 sends 25 pieces over 2.5 s. Total
        // 100000, first 50000, piece 0 sends half and then goes silent.
        send(fd, body.data(), first, MSG_NOSIGNAL);
        // min cuts the last piece to what is left, and stop_ ends the trickle early when the test
        // finishes first.
        for (size_t sent = first; piece > 0 && sent < total && !stop_; sent += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            send(fd, body.data() + sent, std::min(piece, total - sent), MSG_NOSIGNAL);
        }
        // Hold the connection until the client gives up (recv 0) or the test ends.
        while (piece == 0 && Readable(fd) && recv(fd, buf, sizeof buf, 0) > 0) {
        }
        // The one connection is closed whether the body completed, the client hung up or the test
        // stopped the server.
        close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    // stop_ is written by the test thread and read by the server thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TasquinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One camsim process serves the whole suite. ctrl has a 200x200 picture, and aux is an
        // auxiliary camera with basic authentication. faults maps fixed paths to 400, 403 and 500
        // answers, to a silent path and to a dropped connection.
        sim_ = new CamSimProcess({
            "name=ctrl,picture=200x200,center=100x100,radius=95",
            "name=aux,role=auxiliary,auth=basic,panorama_size=128",
            "name=faults,auth=none,fault=/x400:400,fault=/x403:403,fault=/x500:500,fault=/silent:silent,"
            "fault=/drop:drop",
        });
        ASSERT_TRUE(sim_->ok()) << "camsim did not start";
    }
    static void TearDownTestSuite() { delete sim_; }
    // Joins the named camera's address, its http or https port, and pq as the path and query.
    static std::string Url(const std::string& cam, const std::string& pq, bool https = false)
    {
        const auto& c = sim_->Camera(cam);
        return std::string(https ? "https://" : "http://") + c.ip + ":" +
               std::to_string(https ? c.https : c.http) + pq;
    }
    static CamSimProcess* sim_;
};
CamSimProcess* TasquinTest::sim_ = nullptr;

TEST_F(TasquinTest, PictureArrivesInPiecesOverHttpAndHttps)
{
    // https verification gets the simulator's CA through this variable. It is removed at the end,
    // so later tests see no bundle.
    setenv("CAMERA_CA_BUNDLE", sim_->Ca().c_str(), 1);
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        Getter g;
        ASSERT_EQ(g.Start(Url("ctrl", "/cgi-bin/viewer/video.jpg?streamid=0", https)), 0);
        ASSERT_TRUE(g.Wait());
        EXPECT_EQ(g.status, TASQUIN_S_COMPLETE);
        // More than one block, so the read chain really runs several times.
        ASSERT_GT(g.collected.size(), 4096u);
        EXPECT_EQ(g.collected.compare(0, 2, "\xFF\xD8"), 0);
        EXPECT_EQ(g.collected.compare(g.collected.size() - 2, 2, "\xFF\xD9"), 0);
        // The expected count assumes that each read fills the 4096-byte block except the last.
        EXPECT_EQ(static_cast<size_t>(g.reads), (g.collected.size() + 4095) / 4096);
    }
    unsetenv("CAMERA_CA_BUNDLE");
}

TEST_F(TasquinTest, FailuresReachTheStartCallback)
{
    // A 500 answer and a dropped connection both map to TASQUIN_E_TRANSFER, while 400, 401, 403
    // and 404 have their own codes. The faults camera takes empty credentials. The refused case
    // points at an unused local port.
    const struct {
        const char* name;
        std::string url;
        const char* user;
        const char* password;
        int32_t expected;
    } cases[] = {
        {"404", Url("ctrl", "/cgi-bin/nothing"), "root", "camsim", TASQUIN_E_HTTP_404},
        {"401", Url("ctrl", "/cgi-bin/video.jpg"), "root", "wrong", TASQUIN_E_HTTP_401},
        {"401 basic", Url("aux", "/cgi-bin/video.jpg"), "root", "wrong", TASQUIN_E_HTTP_401},
        {"403", Url("faults", "/x403"), "", "", TASQUIN_E_HTTP_403},
        {"400", Url("faults", "/x400"), "", "", TASQUIN_E_HTTP_400},
        {"500", Url("faults", "/x500"), "", "", TASQUIN_E_TRANSFER},
        {"dropped", Url("faults", "/drop"), "", "", TASQUIN_E_TRANSFER},
        {"refused", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/", "", "", TASQUIN_E_CONNECT},
    };
    // Each case gets its own getter and agent, and no case may deliver body bytes before its
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Getter g;
        g.user = c.user;
        g.password = c.password;
        ASSERT_EQ(g.Start(c.url), 0);
        ASSERT_TRUE(g.Wait());
        EXPECT_EQ(g.status, c.expected);
        EXPECT_EQ(g.collected, "");
    }
    // The silent path with a 300 ms budget must end in TASQUIN_E_TIMEOUT well within the 30 s
    // Wait.
    Getter slow;
    slow.token.budgetMs = 300;
    ASSERT_EQ(slow.Start(Url("faults", "/silent")), 0);
    ASSERT_TRUE(slow.Wait());
    EXPECT_EQ(slow.status, TASQUIN_E_TIMEOUT);
}

TEST_F(TasquinTest, AStalledBodyTimesOutLongBeforeTheBudgetAndASlowOneArrives)
{
    TasquinStandIn_SetIdleTimeout(1500);
    {
        // Half a picture, then nothing: the idle time-out ends it, not the 300 s budget.
        TrickleServer server(100000, 50000, 0, 0);
        Getter g;
        ASSERT_EQ(g.Start(server.Url()), 0);
        ASSERT_TRUE(g.Wait());
        EXPECT_EQ(g.status, TASQUIN_E_TIMEOUT);
        // The half body that was already sent must not show up in collected.
        EXPECT_EQ(g.collected, "");
    }
    {
        // Slow but moving: 2.5 s in all, longer than the idle time-out.
        TrickleServer server(2000, 0, 80, 100);
        // Each 100 ms gap stays far below the 1500 ms idle time-out; only the total length of 2.5
        // s exceeds it.
        Getter g;
        ASSERT_EQ(g.Start(server.Url()), 0);
        ASSERT_TRUE(g.Wait());
        EXPECT_EQ(g.status, TASQUIN_S_COMPLETE);
        EXPECT_EQ(g.collected, std::string(2000, 'p'));
    }
    TasquinStandIn_SetIdleTimeout(0);
}

TEST_F(TasquinTest, EmptyBodyEndsAtFirstRead)
{
    Getter g;
    g.password = "camsim";
    ASSERT_EQ(g.Start(Url("ctrl", "/cgi-bin/admin/panorama.cgi?get=version")), 0);
    ASSERT_TRUE(g.Wait());
    EXPECT_EQ(g.status, TASQUIN_S_COMPLETE);
    // An empty body produces no read that carries bytes.
    EXPECT_EQ(g.reads, 0);
}

TEST_F(TasquinTest, FollowUpRequestFromInsideCallback)
{
    Getter g;
    // Set before Start. Finish picks it up when the first request completes and starts it from
    // inside that callback, on the same agent.
    g.followUp = Url("aux", "/cgi-bin/admin/panorama.cgi?get=fisheye");
    ASSERT_EQ(g.Start(Url(
                  "aux", "/cgi-bin/admin/panorama.cgi?action=start&panangle=10.500000&tiltangle=-30.000000")),
              0);
    ASSERT_TRUE(g.Wait());
    EXPECT_EQ(g.status, TASQUIN_S_COMPLETE);
    // collected was cleared at the switch, so its start is the follow-up's body and not the first
    // answer.
    EXPECT_EQ(g.collected.compare(0, 2, "\xFF\xD8"), 0);
}

TEST_F(TasquinTest, ReleaseWaitsForRunningCallbackAndEndsPending)
{
    std::atomic<int> inside{0};
    // Kept on the heap so that each delete runs its destructor at a chosen moment.
    auto* slow = new Getter;
    slow->slowMs = 200;
    slow->inside = &inside;
    ASSERT_EQ(slow->Start(Url("ctrl", "/cgi-bin/video.jpg")), 0);
    // Spins until the first callback has begun. With its 200 ms sleep, that callback is normally
    // still running when the delete below starts.
    while (slow->callbacks == 0) {
        std::this_thread::yield();
    }
    Getter* pending = new Getter;
    // A request on the silent path, with the default 300 s budget, stays pending until its getter
    // is deleted.
    ASSERT_EQ(pending->Start(Url("faults", "/silent")), 0);
    // Each Release returns only once no callback of its agent can run.
    delete slow;
    // inside is 0 only if no callback of the slow getter was still running when its destructor
    // returned.
    EXPECT_EQ(inside, 0);
    delete pending;
}

TEST_F(TasquinTest, RemovedTokenGivesNoCallback)
{
    Getter g;
    ASSERT_EQ(g.Start(Url("faults", "/silent")), 0);
    // The token is removed before any callback can arrive, and removing null afterwards must also
    // return 0. Once the transfer and the agent are released, the callback count must still be 0.
    EXPECT_EQ(SCHEAGENT_RemoveToken(g.agent, 1, &g.token), 0);
    EXPECT_EQ(SCHEAGENT_RemoveToken(g.agent, 1, nullptr), 0);
    EXPECT_EQ(COMMON_TI_Release(&g.transfer), 0);
    TasquinAgent* agent = g.agent;
    EXPECT_EQ(SCHEAGENT_Release(&agent), 0);
    g.agent = nullptr;
    EXPECT_EQ(g.callbacks, 0);
    EXPECT_EQ(SCHEAGENT_Initialize(&g.agent, 1), 0);  // for the destructor
}

TEST_F(TasquinTest, RefusesBadRequests)
{
    TasquinHttpRequest req;
    // Rejected URLs: a scheme other than http, no host, no path, an empty host, a space in the
    // path, and a user name in the authority.
    for (const char* url : {"ftp://127.0.0.1/x", "http://", "http://127.0.0.1", "http:///x",
                            "http://127.0.0.1/a b", "http://user@127.0.0.1/"}) {
        memset(&req, 0, sizeof req);
        EXPECT_EQ(SMO_HttpRequest_SetConnURL(&req, url, "u", "p", 0, 0, 0, 0, 0, 0), TASQUIN_E_ARGUMENT)
            << url;
    }
    // A 300-character user name is refused too.
    std::string longUser(300, 'u');
    EXPECT_EQ(SMO_HttpRequest_SetConnURL(&req, "http://127.0.0.1/", longUser.c_str(), "p", 0, 0, 0, 0, 0, 0),
              TASQUIN_E_ARGUMENT);
    Getter g;
    TasquinTransfer t = 0;
    memset(&req, 0, sizeof req);
    // A zeroed request that never went through SetConnURL is an argument error, while a null agent
    // is a handle error.
    EXPECT_EQ(SMO_HttpRequest_InitEx(g.agent, &g.token, Getter::OnStep, &g, &req, &t, 0), TASQUIN_E_ARGUMENT);
    EXPECT_EQ(SMO_HttpRequest_InitEx(nullptr, &g.token, Getter::OnStep, &g, &req, &t, 0), TASQUIN_E_HANDLE);
    uint8_t block[16];
    // 12345 is no transfer that this test opened, and 0 is no transfer at all. Both, like a null
    // agent, give TASQUIN_E_HANDLE.
    EXPECT_EQ(COMMON_TI_ReadData(12345, nullptr, Getter::OnStep, &g, sizeof block, block, 1),
              TASQUIN_E_HANDLE);
    TasquinTransfer none = 0;
    EXPECT_EQ(COMMON_TI_Release(&none), TASQUIN_E_HANDLE);
    EXPECT_EQ(SCHEAGENT_Release(nullptr), TASQUIN_E_HANDLE);
}

}  // namespace
