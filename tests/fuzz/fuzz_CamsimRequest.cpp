// Fuzz target: camsim's request reader and the requests it serves (request
// line, header lines, body length, keep-alive, Basic and Digest headers,
// query values, uploads), on any bytes a client sends over one connection.
#include "Camera.h"
#include "Config.h"
#include "HttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

// Three cameras from one config that differ only in their login: none, Digest and Basic. The Basic
// one keeps the root/pw account set for Digest, because c is reused.
struct Cameras {
    std::string stateDir;
    std::unique_ptr<camsim::Camera> open, digest, basic;
    camsim::CameraConfig auxConfig = camsim::DefaultCamera(camsim::Role::Auxiliary, 1);
    Cameras()
    {
        char dir[] = "/tmp/fuzz-camsim-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            abort();
        }
        stateDir = dir;
        // The atexit handler cannot capture, so it reads a static copy; Cameras is never
        // destroyed, and this is what removes the state folder.
        static std::string removeAtExit = stateDir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        camsim::CameraConfig c = camsim::DefaultCamera(camsim::Role::Controller, 0);
        c.pictureWidth = c.pictureHeight = 64;
        c.centerX = c.centerY = 32;
        c.radius = 30;
        c.auth = camsim::AuthScheme::None;
        open = std::make_unique<camsim::Camera>(c, &auxConfig, stateDir);
        c.auth = camsim::AuthScheme::Digest;
        c.accounts = {{"root", "pw"}};
        digest = std::make_unique<camsim::Camera>(c, &auxConfig, stateDir);
        c.auth = camsim::AuthScheme::Basic;
        basic = std::make_unique<camsim::Camera>(c, &auxConfig, stateDir);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Cameras* cameras = new Cameras;
    if (size == 0 || size > 65536) {
        return 0;
    }
    // The first byte only picks the camera by its remainder mod 3 and is not sent: 4 gives 1, the
    // Digest camera.
    camsim::Camera* camera = data[0] % 3 == 0   ? cameras->open.get()
                             : data[0] % 3 == 1 ? cameras->digest.get()
                                                : cameras->basic.get();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    // The client: sends the bytes, ends its side, and reads every answer.
    std::thread client([&] {
        // Sending starts after the byte that picked the camera; a short send continues from where
        // it stopped.
        size_t at = 1;
        while (at < size) {
            ssize_t n = send(pair[1], data + at, size - at, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            at += static_cast<size_t>(n);
        }
        // Ending the write side lets the server's reader see end of input; the client keeps
        // reading until the server side closes.
        shutdown(pair[1], SHUT_WR);
        char buf[16384];
        while (recv(pair[1], buf, sizeof buf, 0) > 0) {
        }
    });
    std::atomic<bool> stop{false};
    // The connection is served on this thread, with stop never set, until it ends; the client is
    // joined only afterwards.
    camsim::ServeConnection(pair[0], camera, nullptr, false, stop);
    client.join();
    // The client's end is closed only once its thread has finished with it.
    close(pair[1]);
    return 0;
}
