// A scripted HTTP server for the client's tests: a child process on
// 127.0.0.1 that answers each connection from a handler, cutting the reply
// at given points, and hands back the exact bytes of every request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace httptest {

struct Reply {
    enum End { Close, KeepOpen, Silent };
    std::string bytes;
    std::vector<size_t> splits;  // cut points, ascending; a short pause between pieces
    End end = Close;
    int peer = -1;  // also send peerBytes on this earlier connection
    std::string peerBytes;
};

// Called in the server process for each connection (0, 1, ...) once its
// request is in.
using Handler = std::function<Reply(int index, const std::string& request)>;

class ScriptedServer {
public:
    // afterHeader: answer once a request's header is in, not waiting for its body.
    explicit ScriptedServer(Handler handler, bool afterHeader = false);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }
    // Ends the server; the requests it saw, one per connection, in order.
    std::vector<std::string> Stop();

private:
    pid_t child_ = -1;
    int control_ = -1;
    int results_ = -1;
    uint16_t port_ = 0;
    std::vector<std::string> requests_;
};

// Open descriptors of this process.
int CountFds();

// A listener whose queue is full, so that connects to it never complete.
class FullListener {
public:
    FullListener();
    ~FullListener();
    uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
};

// Independent of the client's own code: OpenSSL.
std::string Md5Hex(const std::string& text);
std::string Base64(const std::string& text);

// A value of the Digest header line: name="value" or name=value.
std::string DigestField(const std::string& request, const std::string& header, const std::string& name);
// The value of a header line (name without colon), or "" when absent.
std::string HeaderValue(const std::string& request, const std::string& name);

// Recomputes an RFC 2617 response from what the request carries.
bool DigestValid(const std::string& request, const std::string& header, const std::string& method,
                 const std::string& password);

}  // namespace httptest
