// The HTTP server loop and connection handling.
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace camsim {

namespace {

// Largest head accepted: once the buffer passes 32 KiB without a blank line, the connection is
// closed without an answer.
const size_t kMaxHead = 32 * 1024;
// A Content-Length above 64 MiB is answered with 413.
const size_t kMaxBody = 64 * 1024 * 1024;
// How long a Read waits for data before giving up, counted in 100 ms poll slices.
const int kIdleMs = 30000;

const char* Reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Statuses not in the table still go out with their number, followed by this generic
        // reason phrase.
        return "Status";
    }
}

class Conn {
public:
    Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Conn()
    {
        // Conn owns the TLS session and the socket from construction on: the session is shut down
        // and freed before the descriptor is closed.
        if (ssl_ != nullptr) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        close(fd_);
    }
    // Waits up to `ms` for data; false on time-out, error or end of stream.
    bool Read(std::string& into, const std::atomic<bool>& stop, int ms = kIdleMs)
    {
        char buf[16384];
        for (;;) {
            // poll on the socket cannot see bytes that OpenSSL has already decrypted and buffered,
            // so those are read first without waiting.
            if (ssl_ != nullptr && SSL_pending(ssl_) > 0) {
                break;
            }
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, 100);
            if (stop) {
                return false;
            }
            if (r > 0) {
                break;
            }
            if (r < 0 && errno != EINTR) {
                return false;
            }
            // Each 100 ms slice, including one cut short by EINTR, takes 100 from `ms`, so the
            // default wait is about 30 s; `stop` is checked after every slice.
            ms -= 100;
            if (ms <= 0) {
                return false;
            }
        }
        int n = 0;
        if (ssl_ != nullptr) {
            n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) {
                int err = SSL_get_error(ssl_, n);
                // Data for the handshake or a renegotiation, not for us: go on.
                return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
            }
        } else {
            n = static_cast<int>(recv(fd_, buf, sizeof buf, 0));
            if (n <= 0) {
                return false;
            }
        }
        into.append(buf, static_cast<size_t>(n));
        return true;
    }
    bool Write(const std::string& data)
    {
        size_t done = 0;
        // Loops over partial writes until every byte is out; a zero or negative result ends the
        // write as failed.
        while (done < data.size()) {
            int n = 0;
            if (ssl_ != nullptr) {
                n = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
            } else {
                // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
                // SIGPIPE.
                n = static_cast<int>(send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL));
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Holds the connection without answering until the peer gives up.
    void StaySilent(const std::atomic<bool>& stop)
    {
        std::string ignored;
        while (!stop) {
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, 100);
            if (r > 0) {
                char buf[4096];
                // Incoming bytes are read and thrown away so that poll does not report the socket
                // at once again. Only a zero-byte read, meaning the peer closed, or a set `stop`
                // ends the wait.
                if (recv(fd_, buf, sizeof buf, MSG_DONTWAIT) == 0) {
                    return;
                }
            }
        }
    }

private:
    int fd_;
    SSL* ssl_;
};

std::string Lower(std::string s)
{
    for (auto& c : s) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool ParseHead(const std::string& head, Request& req)
{
    // The caller passes the head up to and including the last header line's CRLF. For "GET /a?b=1
    // HTTP/1.1" this gives method GET, target "/a?b=1", path "/a" and query "b=1".
    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    size_t sp1 = line.find(' ');
    // With no first space, the second search is skipped and the npos check rejects the line.
    size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) {
        return false;
    }
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The request fails when the version is not HTTP/1.x or the target does not start with '/'.
    if (line.compare(sp2 + 1, 7, "HTTP/1.") != 0 || req.target.empty() || req.target[0] != '/') {
        return false;
    }
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    size_t pos = eol + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) {
            end = head.size();
        }
        std::string h = head.substr(pos, end - pos);
        pos = end + 2;
        if (h.empty()) {
            continue;
        }
        size_t colon = h.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        std::string value = h.substr(colon + 1);
        size_t a = value.find_first_not_of(" \t");
        value = a == std::string::npos ? "" : value.substr(a);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.pop_back();
        }
        // Names are lower-cased so that Request::Header lookups ignore case; a repeated header
        // keeps only its last value.
        req.headers[Lower(h.substr(0, colon))] = value;
    }
    return true;
}

std::string Serialise(const Response& r, bool keepAlive)
{
    // Content-Length always comes from the body's size. The handler's own headers follow it, and
    // the Connection header is last before the blank line.
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (auto& h : r.headers) {
        out += h.first + ": " + h.second + "\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out + r.body;
}

void Delay(int ms, const std::atomic<bool>& stop)
{
    // Waits in 10 ms steps, so 25 ms becomes 30 ms. It ends early when `stop` is set; 0 or a
    // negative value waits not at all.
    for (int waited = 0; waited < ms && !stop; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void ServeConnection(int fd, Handler* handler, SSL_CTX* tlsCtx, bool tls, const std::atomic<bool>& stop)
{
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(tlsCtx);
        SSL_set_fd(ssl, fd);
        // Bound the handshake so a peer that never speaks cannot hold the thread.
        timeval tv{10, 0};
        // The time-out stays on the socket afterwards, but later reads wait in poll first.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (SSL_accept(ssl) != 1) {
            // Conn does not exist yet, so the session and socket of a failed handshake are
            // released here by hand.
            SSL_free(ssl);
            close(fd);
            return;
        }
    }
    Conn conn(fd, ssl);
    // The buffer carries bytes from one request to the next: a pipelined request that has already
    // arrived is parsed without another Read.
    std::string buffer;
    for (;;) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            // A TLS hello on the plain port never ends a head: refuse it at
            // once, as a web server does, instead of idling out.
            if (!tls && !buffer.empty() && static_cast<unsigned char>(buffer[0]) == 0x16) {
                Response refused;
                refused.status = 400;
                refused.body = "bad request\r\n";
                conn.Write(Serialise(refused, false));
                return;
            }
            if (buffer.size() > kMaxHead || !conn.Read(buffer, stop)) {
                return;
            }
        }
        Request req;
        req.tls = tls;
        Response resp;
        // The head keeps its last CRLF, so every line ParseHead sees is terminated; the head and
        // the blank line are then removed from the buffer.
        bool ok = ParseHead(buffer.substr(0, headEnd + 2), req);
        buffer.erase(0, headEnd + 4);
        // Keep-alive is the default; only an explicit "close", in any case, ends the connection
        // after the answer.
        bool keepAlive = Lower(req.Header("connection")) != "close";
        if (!ok) {
            resp.status = 400;
            resp.body = "bad request\r\n";
            conn.Write(Serialise(resp, false));
            return;
        }
        size_t length = 0;
        std::string cl = req.Header("content-length");
        // Chunked and other transfer codings are not decoded, so any Transfer-Encoding is refused
        // with 411 and the connection is closed.
        if (!req.Header("transfer-encoding").empty()) {
            resp.status = 411;
            conn.Write(Serialise(resp, false));
            return;
        }
        if (!cl.empty()) {
            char* end = nullptr;
            unsigned long long v = strtoull(cl.c_str(), &end, 10);
            // For example, "12" gives 12, while "12a" leaves `end` on 'a' and gives 400. strtoull
            // reads "-1" as a huge value, which gives 413.
            if (end == nullptr || *end != '\0' || v > kMaxBody) {
                resp.status = v > kMaxBody ? 413 : 400;
                conn.Write(Serialise(resp, false));
                return;
            }
            length = static_cast<size_t>(v);
        }
        if (handler->Precheck(req, resp)) {
            // The body is not read: close unless it is already all here.
            keepAlive = keepAlive && buffer.size() >= length;
        } else {
            // The interim 100 Continue is sent only when the client asked for it and the body has
            // not all arrived yet.
            if (Lower(req.Header("expect")) == "100-continue" && buffer.size() < length) {
                if (!conn.Write("HTTP/1.1 100 Continue\r\n\r\n")) {
                    return;
                }
            }
            while (buffer.size() < length) {
                if (!conn.Read(buffer, stop)) {
                    return;
                }
            }
            req.body = buffer.substr(0, length);
            try {
                resp = handler->Handle(req);
            } catch (const std::exception& e) {
                // One request's failure answers that request only.
                fprintf(stderr, "camsim: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
                resp = Response();
                resp.status = 500;
                resp.body = "internal error\r\n";
                keepAlive = false;
            }
        }
        // Drops the body, or whatever part of it has arrived, so the buffer starts at the next
        // request.
        buffer.erase(0, std::min(length, buffer.size()));
        // The delay comes before any action, so a dropped or silent connection is also delayed
        // first.
        Delay(resp.delayMs, stop);
        if (resp.action == Response::Drop) {
            // Returning destroys conn, which closes the connection without any answer.
            return;
        }
        if (resp.action == Response::Silent) {
            conn.StaySilent(stop);
            return;
        }
        // A failed write or an answer without keep-alive ends the connection; otherwise the loop
        // reads the next request.
        if (!conn.Write(Serialise(resp, keepAlive)) || !keepAlive) {
            return;
        }
    }
}

namespace {

// A connection's thread: whatever goes wrong in it ends that connection,
// never the process and the other cameras with it.
void ServeConnectionGuarded(int fd, Handler* handler, SSL_CTX* tlsCtx, bool tls,
                            const std::atomic<bool>& stop)
{
    try {
        ServeConnection(fd, handler, tlsCtx, tls, stop);
    } catch (const std::exception& e) {
        fprintf(stderr, "camsim: connection ended: %s\n", e.what());
    }
}

}  // namespace

int ListenTcp(const std::string& ip, int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    // SO_REUSEADDR lets a restart bind a port whose old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void ServeForever(const std::vector<Listener>& listeners, SSL_CTX* tls, const std::atomic<bool>& stop)
{
    std::vector<pollfd> fds;
    for (auto& l : listeners) {
        // fds[i] matches listeners[i]; that index is how an accepted socket finds its handler and
        // TLS flag.
        fds.push_back({l.fd, POLLIN, 0});
    }
    while (!stop) {
        int r = poll(fds.data(), fds.size(), 100);
        if (r <= 0) {
            continue;
        }
        for (size_t i = 0; i < fds.size(); i++) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            int c = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                continue;
            }
            int one = 1;
            // Disables Nagle's delay so that small answers and the 100 Continue go out at once.
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Connection threads end with the process; `stop` makes them let go.
            try {
                // All TLS listeners share one SSL_CTX. `stop` is passed by reference, so it has to
                // outlive every connection thread.
                std::thread(ServeConnectionGuarded, c, listeners[i].handler, tls, listeners[i].tls,
                            std::cref(stop))
                    .detach();
            } catch (const std::system_error& e) {
                fprintf(stderr, "camsim: no thread for a connection: %s\n", e.what());
                // Without a thread nothing owns the socket, so it is closed here.
                close(c);
            }
        }
    }
}

}  // namespace camsim
