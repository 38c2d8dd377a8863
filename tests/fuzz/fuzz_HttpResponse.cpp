// Fuzz target: the HTTP client's response reader (status line, header lines,
// Digest challenges, bodies by length, by chunks or to the close) on any
// bytes from the server, handed over in pieces through a socket pair. The
// receive states run as a request's run drives them; a learned challenge is
// then written into an Authorization line, which must stay one line.
#include "FuzzInput.h"
#include "HttpClient.h"
#include "HttpClient_Private.h"
#include "SysUtility.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Terminal(int32_t rc)
{
    return rc < 0 || rc == HTTP_I_CLOSED || rc == HTTP_I_LAST_CHUNK || rc == HTTP_I_LENGTH_REACHED;
}

// The one line written must end with its CR LF and hold no other.
void CheckAuthorizationLine(HttpClientHandle* h, int proxy)
{
    h->requestHeader[0] = '\0';
    if (HttpClient_AddAuthorization(h, proxy) != HTTP_OK) {
        return;
    }
    std::string line = h->requestHeader;
    if (line.empty()) {
        return;
    }
    size_t breaks = 0;
    for (char c : line) {
        breaks += c == '\r' || c == '\n';
    }
    if (breaks != 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        fprintf(stderr, "Authorization line broken: %s\n", line.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) {
        return 0;
    }
    uint32_t seed = fuzz::TakeSeed(data, size);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);

    HttpClientHandle* h = nullptr;
    if (HttpClient_Create(&h, HTTP_CLIENT_VERSION) != HTTP_OK) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    // As the run leaves a GET once its header is sent.
    std::vector<char> response(1 + seed % 8192);
    char responseHeader[HTTP_HEADER_SIZE] = "";
    h->socket = pair[0];
    h->method = (seed & 0x10000) != 0 ? HTTP_METHOD_POST : HTTP_METHOD_GET;
    h->sendDone = 1;
    h->budgetUs = 10000000;
    h->phaseTick = SysUtility_GetTickMs(NULL);
    h->response = response.data();
    h->responseSize = static_cast<uint32_t>(response.size());
    h->responseHeaderOut = responseHeader;
    h->expectStatus = 1;
    h->state = HTTP_STATE_RECV_HEADER;
    h->phase = HTTP_PHASE_RECV_HEADER;
    h->command = HTTP_CMD_REQUEST;

    // The server: a piece goes out once the client has taken everything
    // before it, so the pieces mostly arrive as pieces; after the last the
    // server closes.
    std::vector<size_t> pieces = fuzz::Pieces(seed >> 3, size, 1 + (seed >> 20) % 512);
    int client = pair[0];
    int server = pair[1];
    std::atomic<bool> done{false};
    std::thread writer([&pieces, &done, data, client, server] {
        size_t at = 0;
        for (size_t piece : pieces) {
            int queued = 0;
            while (!done && ioctl(client, FIONREAD, &queued) == 0 && queued > 0) {
                sched_yield();
            }
            if (done || send(server, data + at, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) {
                break;
            }
            at += piece;
        }
        shutdown(server, SHUT_WR);
    });
    // Every step takes a byte or ends the run; far more steps than bytes
    // means a state that goes round without reading, a busy loop.
    for (size_t steps = 0;; ++steps) {
        if (steps > 4 * size + 1000) {
            fprintf(stderr, "no progress after %zu steps\n", steps);
            abort();
        }
        int32_t rc;
        if (h->state == HTTP_STATE_RECV_HEADER) {
            rc = HttpClient_StateReceiveHeader(h);
        } else if (h->state == HTTP_STATE_RECV_BODY) {
            rc = HttpClient_StateReceiveBody(h);
        } else {
            break;
        }
        if (Terminal(rc)) {
            break;
        }
        if (h->received > h->responseSize || h->held > HTTP_HEADER_MAX) {
            abort();
        }
    }
    // The client is done: whatever the server still has to send is dropped.
    done = true;
    writer.join();
    if (strnlen(responseHeader, sizeof(responseHeader)) >= sizeof(responseHeader)) {
        abort();
    }

    HttpClient_CloseSocket(&h->socket);
    close(server);
    HttpClient_CloseSocket(&h->tunnelGet);
    snprintf(h->path, sizeof(h->path), "/cgi-bin/admin/getparam.cgi");
    for (HttpSide* side : {&h->server, &h->proxy}) {
        snprintf(side->host.user, sizeof(side->host.user), "admin");
        snprintf(side->host.password, sizeof(side->host.password), "pw");
        side->nonceCount = 1;
    }
    CheckAuthorizationLine(h, 0);
    CheckAuthorizationLine(h, 1);
    h->state = HTTP_STATE_IDLE;
    h->response = nullptr;
    h->responseHeaderOut = nullptr;
    HttpClient_Destroy(&h);
    return 0;
}
