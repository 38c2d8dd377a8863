// The UDP discovery responder.
#include "Discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace camsim {

static void Put(std::string& rec, size_t at, size_t size, const std::string& text)
{
    // Copies at most size-1 bytes of the text into the field that starts at `at`. The record
    // starts zero-filled, so each field keeps a terminating zero and longer text is cut short.
    memcpy(&rec[at], text.data(), std::min(size - 1, text.size()));
}

std::string DiscoveryRecordOf(const Camera& cam, const std::string& ip)
{
    const CameraConfig& c = cam.config();
    std::string rec(kDiscoveryRecordSize, '\0');
    Put(rec, 0, 44, c.firmware);
    for (int i = 0; i < 6; i++) {
        // Each pair of MAC hex digits becomes one raw byte, so the 12 digits fill bytes 44 to 49.
        rec[44 + i] = static_cast<char>(std::stoi(c.mac.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16));
    }
    Put(rec, 50, 20, ip);
    Put(rec, 70, 44, c.model);
    uint16_t port = static_cast<uint16_t>(cam.httpPort());
    // The HTTP port is stored low byte first: 8080 (0x1F90) puts 0x90 at byte 114 and 0x1F at byte
    // 115.
    rec[114] = static_cast<char>(port & 0xff);
    rec[115] = static_cast<char>(port >> 8);
    // A pattern in the bytes the tool never reads, so copies can be checked.
    for (size_t i = 116; i < kDiscoveryRecordSize; i++) {
        // For example, byte 116 gets (116*7+3)&0xff = 47.
        rec[i] = static_cast<char>((i * 7 + 3) & 0xff);
    }
    return rec;
}

int ListenUdp(int& port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Binds to loopback only. With port 0 the system picks a port, and getsockname reports the
    // choice back through `port`.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void ServeDiscovery(int fd, const std::vector<Camera*>& cameras, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // Polls in 100 ms slices so that a set `stop` is noticed within about that time.
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[512];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // One byte of the buffer is kept spare, so at most 511 bytes of a probe are taken.
        ssize_t n = recvfrom(fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Answer loopback peers only.
        if (n <= 0 || (ntohl(from.sin_addr.s_addr) >> 24) != 127) {
            continue;
        }
        std::string probe(buf, static_cast<size_t>(n));
        // Only the first 13 bytes are compared, so any text after them is accepted and does not
        // change which cameras answer.
        if (probe.compare(0, 13, "SCTL DISCOVER") != 0) {
            continue;
        }
        // Every camera answers each accepted probe. It sends discoveryRepeat replies with its own
        // address, then one more with the second address when one is set; a repeat count of 0
        // sends no reply with its own address.
        for (Camera* cam : cameras) {
            const CameraConfig& c = cam->config();
            std::string head =
                c.discoveryEvent == 1 ? "SCTL" : "SCTL EVENT " + std::to_string(c.discoveryEvent) + "\n";
            for (int i = 0; i < c.discoveryRepeat; i++) {
                std::string reply = head + DiscoveryRecordOf(*cam, c.ip);
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
            if (!c.discoverySecondIp.empty()) {
                std::string reply = head + DiscoveryRecordOf(*cam, c.discoverySecondIp);
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
        }
    }
}

}  // namespace camsim
