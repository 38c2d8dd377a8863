/* HTTP client: the connect state and the socket send and receive steps, all
 * waits bounded by what is left of the request's budget. */
#include "HttpClient_Private.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

void HttpClient_CloseSocket(int* socket)
{
    if (*socket >= 0) {
        close(*socket);
    }
    *socket = -1;
}

int HttpClient_Poll(int fd, short events, int timeoutMs, short* revents)
{
    struct pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    int n = poll(&p, 1, timeoutMs);
    *revents = p.revents;
    if (n < 0) {
        return errno == EINTR ? 0 : -1;
    }
    return n > 0 ? 1 : 0;
}

/* When a wait charges the budget again once it returns. */
enum WaitCharge {
    kChargeAlways,   /* connect and send: a spent budget fails even a ready socket */
    kChargeWhenIdle, /* receive: bytes that came are taken; only an empty wait charges */
};

/* The budget-and-wait step of connect, send and receive: the budget is
 * charged, the socket awaited for at most what is left of it (or only
 * polled), and the budget charged again. 0 when the socket is ready for
 * wanted; a spent budget or a failed wait closes the socket. */
static int32_t WaitReady(HttpClientHandle* h, short events, short wanted, int pollOnly,
                         enum WaitCharge charge, int32_t budgetCode)
{
    if (HttpClient_CheckBudget(h) != 0) {
        HttpClient_CloseSocket(&h->socket);
        return budgetCode;
    }
    short revents = 0;
    int ready = HttpClient_Poll(h->socket, events, pollOnly ? 0 : HttpClient_RemainingMs(h), &revents);
    if ((charge == kChargeAlways || ready == 0) && HttpClient_CheckBudget(h) != 0) {
        HttpClient_CloseSocket(&h->socket);
        return budgetCode;
    }
    if (ready < 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_WAIT;
    }
    if (ready == 0) {
        return HTTP_I_NOT_READY;
    }
    if (!(revents & (wanted | POLLERR | POLLHUP))) {
        return HTTP_I_NOT_IN_SET;
    }
    return HTTP_OK;
}

int32_t HttpClient_Send(HttpClientHandle* h, const void* data, size_t* length)
{
    if (h->socket < 0) {
        *length = 0;
        return HTTP_E_NO_SOCKET;
    }
    if (!data || *length == 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_SEND_ARGS;
    }
    size_t want = *length;
    *length = 0;
    /* While a POST has no answer yet, an early answer (a 401 before the body
     * is taken) also ends the wait, so the receive state can read it. */
    short events = POLLOUT;
    if (h->method == HTTP_METHOD_POST && h->statusIndex == HTTP_INDEX_NONE) {
        events |= POLLIN;
    }
    int32_t rc = WaitReady(h, events, POLLOUT, 0, kChargeAlways, HTTP_E_SEND_TIMEOUT);
    if (rc != HTTP_OK) {
        return rc;
    }
    ssize_t n = send(h->socket, data, want, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return HTTP_I_WOULD_BLOCK;
        }
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_SEND;
    }
    *length = (size_t)n;
    return HTTP_OK;
}

int32_t HttpClient_Recv(HttpClientHandle* h, void* buffer, size_t* length)
{
    if (h->socket < 0) {
        *length = 0;
        return HTTP_E_NO_SOCKET;
    }
    if (!buffer || *length == 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_RECV_ARGS;
    }
    size_t want = *length;
    *length = 0;
    /* The budget holds while a POST is in flight too: a POST that is sent and
     * never answered must end. Only a POST whose bytes are still going out
     * polls without waiting, so sending and the look for an early answer
     * take turns. */
    int pollOnly = h->postInFlight && !h->sendDone;
    int32_t rc = WaitReady(h, POLLIN, POLLIN, pollOnly, kChargeWhenIdle, HTTP_E_RECV_TIMEOUT);
    if (rc != HTTP_OK) {
        return rc;
    }
    ssize_t n = recv(h->socket, buffer, want, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return HTTP_I_WOULD_BLOCK;
        }
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_RECV;
    }
    if (n == 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_I_CLOSED;
    }
    *length = (size_t)n;
    return HTTP_OK;
}

static int32_t OpenSocket(HttpClientHandle* h)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return HTTP_E_SOCKET;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return HTTP_E_NONBLOCKING;
    }
    int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    h->socket = fd;
    return HTTP_OK;
}

static int32_t Connect(HttpClientHandle* h, int first)
{
    if (h->socket < 0) {
        return HTTP_E_NO_SOCKET;
    }
    if (HttpClient_CheckBudget(h) != 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_CONNECT_TIMEOUT;
    }
    if (first) {
        const HttpHostInfo* to = h->useProxy == HTTP_FLAG_ON ? &h->proxy.host : &h->server.host;
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(to->port);
        a.sin_addr.s_addr = to->address;
        h->phase = 0;
        if (connect(h->socket, (const struct sockaddr*)&a, sizeof(a)) == 0) {
            h->state = HTTP_STATE_BUILD;
            return HTTP_OK;
        }
        if (errno != EINPROGRESS && errno != EINTR) {
            HttpClient_CloseSocket(&h->socket);
            return HTTP_E_CONNECT;
        }
    }
    int32_t rc = WaitReady(h, POLLOUT, POLLOUT, 0, kChargeAlways, HTTP_E_CONNECT_TIMEOUT);
    if (rc != HTTP_OK) {
        return rc;
    }
    /* A refused connect also shows as writable here; only SO_ERROR tells. */
    int error = 0;
    socklen_t len = sizeof(error);
    if (getsockopt(h->socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        HttpClient_CloseSocket(&h->socket);
        return HTTP_E_CONNECT;
    }
    h->state = HTTP_STATE_BUILD;
    return HTTP_OK;
}

int32_t HttpClient_StateConnect(HttpClientHandle* h)
{
    if (h->command == HTTP_CMD_STOP) {
        h->state = HTTP_STATE_FINISH;
        return HTTP_OK;
    }
    int first = h->phase == HTTP_PHASE_CONNECT;
    if (first) {
        if (HttpClient_ResolveHosts(h, h->budgetUs / 1000000u) != HTTP_OK) {
            return HTTP_E_RESOLVE;
        }
        int32_t rc = OpenSocket(h);
        if (rc != HTTP_OK) {
            return rc;
        }
    }
    return Connect(h, first);
}
