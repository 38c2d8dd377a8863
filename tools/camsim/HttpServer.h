// A small HTTP/1.1 server over plain TCP or TLS: one thread per connection,
// keep-alive, Content-Length bodies, Expect: 100-continue. Written here (not
// taken from a library) so that faults such as a silent peer or a dropped
// connection and the upload's non-standard multipart body are in our hands.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace camsim {

struct Request {
    std::string method;
    std::string target;  // path?query as sent
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool tls = false;

    std::string Header(const std::string& lowerName) const
    {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Response {
    enum Action { Send, Silent, Drop } action = Send;
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
};

// What a listening socket serves.
class Handler {
public:
    virtual ~Handler() = default;
    // Called once the head is read: a response ends the request before its
    // body is read (a refused login or a fault); none lets it go on.
    virtual bool Precheck(const Request& req, Response& out) = 0;
    virtual Response Handle(const Request& req) = 0;
};

struct Listener {
    int fd = -1;
    Handler* handler = nullptr;
    bool tls = false;
};

// Reads requests from an accepted connection and answers them until the
// peer closes, the connection idles out or `stop` is set; closes `fd`.
void ServeConnection(int fd, Handler* handler, SSL_CTX* tlsCtx, bool tls, const std::atomic<bool>& stop);

// Binds ip:port (port 0: any) for TCP; the port bound in `port`. -1 on failure.
int ListenTcp(const std::string& ip, int& port);

// Serves the listeners until `stop` is set.
void ServeForever(const std::vector<Listener>& listeners, SSL_CTX* tls, const std::atomic<bool>& stop);

}  // namespace camsim
