// Fuzz target: camera answers as the Corvel stand-in and the camera HTTP
// helper read them. A server on loopback answers the open with a good
// answer and every other request with the input's bytes; the answers go
// through libcurl into the helper's body sink and the stand-in's readers of
// parameter answers (NAME='value' lines) and command answers.
#include "CamHttp.h"
#include "Corvel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The 27 of Content-Length is the length of the body "system_hostname='fisheye'" plus CRLF, so the
// open sees a complete parameter answer.
const char kOpenAnswer[] =
    "HTTP/1.1 200 OK\r\nContent-Length: 27\r\nConnection: close\r\n\r\nsystem_hostname='fisheye'\r\n";

class AnswerServer {
public:
    // Port 0 on loopback lets the kernel pick. The accepting thread is detached and serves for the
    // life of the process.
    AnswerServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 16) != 0) {
            abort();
        }
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    uint16_t port() const { return port_; }
    // Serve reads answer_ on its own thread, so every access takes the lock.
    void SetAnswer(std::string answer)
    {
        std::lock_guard<std::mutex> g(lock_);
        answer_ = std::move(answer);
    }

private:
    void Serve()
    {
        for (;;) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            std::string request;
            char buf[4096];
            // Only the head is read: up to the blank line, 64 KiB, two seconds of silence or a
            // closed connection; a request body is ignored.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 2000) <= 0) {
                    break;
                }
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                request.append(buf, static_cast<size_t>(n));
            }
            std::string answer;
            // The space after the name matches the request line of the open, "...?system_hostname
            // HTTP/1.1", so that request always gets the good answer and all others get the input.
            if (request.find("?system_hostname ") != std::string::npos) {
                answer = kOpenAnswer;
            } else {
                std::lock_guard<std::mutex> g(lock_);
                answer = answer_;
            }
            (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            // Shutting down the write side sends end of stream, so the client can stop reading
            // even when the input's bytes give no length or a wrong one.
            shutdown(fd, SHUT_WR);
            // Let the client read to the end before the close resets it.
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, 2000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
            }
            close(fd);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex lock_;
    std::string answer_;
};

struct Camera {
    AnswerServer server;
    CorvelLibrary* library = nullptr;
    CorvelDevice* device = nullptr;
    Camera()
    {
        CorvelVersion v{0x30003, 2};
        DeviceConnectProps props;
        // Zeroing first leaves every string field terminated and every other property 0.
        memset(&props, 0, sizeof props);
        snprintf(props.host, sizeof props.host, "127.0.0.1");
        snprintf(props.user, sizeof props.user, "root");
        snprintf(props.password, sizeof props.password, "pw");
        props.port = server.port();
        props.timeoutMs = 3000;
        // Any failure ends the run, since no input could be checked without an open device.
        if (Corvel_Initial(&library, 0, 0, &v) != 0 || Corvel_CreateDevice(library, &device) != 0 ||
            Corvel_SetDeviceProperty(device, &props) != 0 ||
            Corvel_OpenDeviceBlock(device, nullptr, 0) != 0) {
            abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once on the first input and never freed, so one server thread and one open device serve
    // every input.
    static Camera* camera = new Camera;
    camera->server.SetAnswer(std::string(reinterpret_cast<const char*>(data), size));

    char value[16];
    uint32_t length = sizeof value;
    // On success the helper must leave room for the terminator: a length of 16 or more, or no '\0'
    // at value[length], aborts so the fuzzer reports it.
    if (Corvel_GetValueByName(camera->device, "fisheyeinfo_radius", value, &length) == 0 &&
        (length >= sizeof value || value[length] != '\0')) {
        abort();
    }
    char answer[64];
    length = sizeof answer;
    // On success the reported length must fit in the 64-byte buffer.
    if (Corvel_SendHttpCommandReadBlock(camera->device, "/cgi-bin/camctrl/camctrl.cgi?getpanangle", 0, answer,
                                        &length, nullptr) == 0 &&
        length > sizeof answer) {
        abort();
    }

    camhttp::Request req;
    req.url = "http://127.0.0.1:" + std::to_string(camera->server.port()) + "/cgi-bin/admin/getparam.cgi?x";
    req.timeoutMs = 3000;
    // Whatever the input sends, the body sink must keep at most 32 bytes; the result of Get is not
    // checked, only the body's size.
    req.maxBody = 32;
    camhttp::Answer got;
    camhttp::Get(req, got);
    if (got.body.size() > req.maxBody) {
        abort();
    }
    return 0;
}
