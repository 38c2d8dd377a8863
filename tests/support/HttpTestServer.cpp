/*
 * Forks a child process that serves scripted HTTP on a loopback port and hands back the bytes of
 * every request it got. The constructor listens before forking, so the port is known and connects
 * queue at once. The child polls the control pipe, the listener and each connection, calls the
 * handler once per complete request and sends its reply. When the parent closes the control pipe,
 * the child drains and exits; Stop then reads the length-prefixed requests from the results pipe
 * and reaps the child. The rest counts descriptors, fills a listener's queue, and checks headers
 * and Digest credentials with OpenSSL.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace httptest {

namespace {

// Loops over partial writes and retries on EINTR; a write of zero bytes or an error gives false.
bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Gives false on end of file before n bytes, so Stop notices a child that exited in the middle of
// a record.
bool ReadAll(int fd, void* data, size_t n)
{
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the child; on
// EINTR or EAGAIN it waits up to a second and tries again, and any other failure drops the rest.
void SendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd q{fd, POLLOUT, 0};
            poll(&q, 1, 1000);
            continue;
        }
        if (w <= 0) {
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Header complete, and its Content-Length of body bytes too (unless only
// the header is wanted).
bool RequestComplete(const std::string& r, bool headerOnly)
{
    // Example: a POST whose request line is 15 characters and whose one header is "Content-Length:
    // 3" gives end 34 and want 3, so it is complete at 34 + 4 + 3 = 41 bytes.
    size_t end = r.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    if (headerOnly) {
        return true;
    }
    // The header is passed with its last CRLF (end + 2) so HeaderValue sees that line as ended; no
    // Content-Length means no body.
    std::string length = HeaderValue(r.substr(0, end + 2), "Content-Length");
    size_t want = length.empty() ? 0 : std::stoul(length);
    return r.size() >= end + 4 + want;
}

// index follows the order of accept; answered stops later bytes from drawing a second reply,
// though they are still added to request.
struct Conn {
    int fd = -1;
    int index = 0;
    std::string request;
    bool answered = false;
};

// Never returns: it ends with _exit, which runs no exit handlers and flushes no stdio buffers
// copied from the parent.
[[noreturn]] void ServeChild(int listener, int control, int results, const Handler& handler, bool afterHeader)
{
    std::map<int, Conn> conns;
    // Keyed by accept index, so requests go back in connection order whatever their descriptors
    // are.
    std::map<int, std::string> byIndex;
    int next = 0;
    bool stopping = false;
    auto finish = [&](Conn& c) {
        byIndex[c.index] = c.request;
        close(c.fd);
    };
    for (;;) {
        // Rebuilt each round: slot 0 is the control pipe, slot 1 the listener, and the rest are
        // the open connections in descriptor order.
        std::vector<pollfd> fds;
        fds.push_back({control, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        for (auto& [fd, c] : conns) {
            fds.push_back({fd, POLLIN, 0});
        }
        // Once stopping, a 50 ms round with nothing ready is taken to mean no more data is coming,
        // and the loop ends.
        int ready = poll(fds.data(), fds.size(), stopping ? 50 : 1000);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (stopping && ready == 0) {
            break;  // nothing more pending
        }
        if (fds[0].revents) {
            // The parent closed its end: take what is still queued, then stop.
            stopping = true;
            // poll ignores a negative descriptor, so the closed pipe stops waking every round.
            control = -1;
        }
        if (fds[1].revents & POLLIN) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                int on = 1;
                // Sends each piece of a split reply right away instead of holding small writes
                // back.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                Conn c;
                c.fd = fd;
                c.index = next++;
                conns[fd] = c;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            Conn& c = conns[fds[i].fd];
            char buf[65536];
            // Zero or an error means the peer is gone, and its request is recorded as it was
            // received so far.
            ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
            if (n <= 0) {
                finish(c);
                conns.erase(fds[i].fd);
                continue;
            }
            c.request.append(buf, static_cast<size_t>(n));
            if (c.answered) {
                continue;
            }
            if (!RequestComplete(c.request, afterHeader)) {
                continue;
            }
            c.answered = true;
            Reply reply = handler(c.index, c.request);
            // peer is matched against accept indices, which start at 0, so the default -1 sends
            // nothing; a peer that has already closed is no longer in conns.
            for (auto& [peerFd, peer] : conns) {
                if (peer.index == reply.peer) {
                    SendAll(peerFd, reply.peerBytes.data(), reply.peerBytes.size());
                }
            }
            // Silent sends no reply and leaves the connection open until the client closes it.
            if (reply.end == Reply::Silent) {
                continue;
            }
            size_t at = 0;
            // Cuts at or before the last one sent, or not inside the reply, are skipped. Example:
            // 10 bytes with splits {4, 4, 12} send bytes 0 to 3, pause 3 ms, then send 4 to 9.
            for (size_t cut : reply.splits) {
                if (cut <= at || cut >= reply.bytes.size()) {
                    continue;
                }
                SendAll(c.fd, reply.bytes.data() + at, cut - at);
                at = cut;
                usleep(3000);
            }
            SendAll(c.fd, reply.bytes.data() + at, reply.bytes.size() - at);
            if (reply.end == Reply::Close) {
                finish(c);
                conns.erase(c.fd);
            }
        }
    }
    for (auto& [fd, c] : conns) {
        finish(c);
    }
    // This is the format Stop reads back: a uint32 count, then for each request a uint64 length
    // and its bytes, in host byte order.
    uint32_t count = static_cast<uint32_t>(byIndex.size());
    WriteAll(results, &count, sizeof(count));
    for (auto& [index, r] : byIndex) {
        uint64_t n = r.size();
        WriteAll(results, &n, sizeof(n));
        WriteAll(results, r.data(), r.size());
    }
    _exit(0);
}

}  // namespace

ScriptedServer::ScriptedServer(Handler handler, bool afterHeader)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 16) != 0) {
        throw std::runtime_error("test server: cannot listen");
    }
    socklen_t len = sizeof(a);
    // The address was bound with port 0, so the kernel chose a free port, which is read back here.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    int control[2];
    int results[2];
    if (pipe2(control, O_CLOEXEC) != 0 || pipe2(results, O_CLOEXEC) != 0) {
        throw std::runtime_error("test server: pipe");
    }
    // Flushes stdio so output buffered before the fork is not written by both processes.
    fflush(nullptr);
    child_ = fork();
    if (child_ == 0) {
        close(control[1]);
        close(results[0]);
        ServeChild(listener, control[0], results[1], handler, afterHeader);
    }
    // The parent drops the child's pipe ends, so a child that dies shows up as end of file on
    // results_ rather than as a hang.
    close(listener);
    close(control[0]);
    close(results[1]);
    control_ = control[1];
    results_ = results[0];
}

// A second call returns the stored requests. Closing control_ is the child's signal to stop; the
// reads then block until the child writes its results, and waitpid reaps it.
std::vector<std::string> ScriptedServer::Stop()
{
    if (child_ < 0) {
        return requests_;
    }
    close(control_);
    control_ = -1;
    uint32_t count = 0;
    if (ReadAll(results_, &count, sizeof(count))) {
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t n = 0;
            if (!ReadAll(results_, &n, sizeof(n))) {
                break;
            }
            std::string r(n, '\0');
            if (n > 0 && !ReadAll(results_, r.data(), n)) {
                break;
            }
            requests_.push_back(r);
        }
    }
    close(results_);
    results_ = -1;
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return requests_;
}

ScriptedServer::~ScriptedServer()
{
    Stop();
}

int CountFds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(d);
    return n - 1;  // the directory itself
}

FullListener::FullListener()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // Backlog 0, then three nonblocking connects 20 ms apart, kept open in fillers_ until the
    // destructor.
    listen(listener_, 0);
    socklen_t len = sizeof(a);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Fill the accept queue; later SYNs are dropped.
    for (int i = 0; i < 3; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers_.push_back(fd);
        usleep(20000);
    }
}

FullListener::~FullListener()
{
    for (int fd : fillers_) {
        close(fd);
    }
    close(listener_);
}

std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string Base64(const std::string& text)
{
    // Four characters per three bytes rounded up, plus one for the NUL that EVP_EncodeBlock writes
    // and the resize drops. Example: 5 bytes give 4 * 2 + 1 = 9, resized to 8.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Scans CRLF-ended lines up to the first empty line and returns the first one whose name matches
// in any case with a colon right after it, with leading spaces cut from the value.
std::string HeaderValue(const std::string& request, const std::string& name)
{
    size_t pos = 0;
    while (pos < request.size()) {
        size_t end = request.find("\r\n", pos);
        if (end == std::string::npos || end == pos) {
            break;
        }
        std::string line = request.substr(pos, end - pos);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t v = name.size() + 1;
            while (v < line.size() && line[v] == ' ') {
                ++v;
            }
            return line.substr(v);
        }
        pos = end + 2;
    }
    return "";
}

std::string DigestField(const std::string& request, const std::string& header, const std::string& name)
{
    std::string line = HeaderValue(request, header);
    size_t at = 0;
    // A match counts only at the start of the line or after a space or comma, so a search for
    // nonce skips the one inside cnonce=.
    while ((at = line.find(name + "=", at)) != std::string::npos) {
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ',') {
            break;
        }
        ++at;
    }
    if (at == std::string::npos) {
        return "";
    }
    size_t v = at + name.size() + 1;
    if (v < line.size() && line[v] == '"') {
        size_t end = line.find('"', v + 1);
        return line.substr(v + 1, end - v - 1);
    }
    size_t end = line.find_first_of(", ", v);
    return line.substr(v, end == std::string::npos ? std::string::npos : end - v);
}

bool DigestValid(const std::string& request, const std::string& header, const std::string& method,
                 const std::string& password)
{
    std::string user = DigestField(request, header, "username");
    std::string realm = DigestField(request, header, "realm");
    std::string nonce = DigestField(request, header, "nonce");
    std::string uri = DigestField(request, header, "uri");
    std::string qop = DigestField(request, header, "qop");
    std::string nc = DigestField(request, header, "nc");
    std::string cnonce = DigestField(request, header, "cnonce");
    std::string response = DigestField(request, header, "response");
    // Recomputes the hash from the request's own fields: HA1 over user, realm and the given
    // password, HA2 over method and uri; a qop, when present, brings nc and cnonce into the final
    // hash.
    std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    std::string ha2 = Md5Hex(method + ":" + uri);
    std::string expect = qop.empty()
                             ? Md5Hex(ha1 + ":" + nonce + ":" + ha2)
                             : Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    return !response.empty() && response == expect;
}

}  // namespace httptest
