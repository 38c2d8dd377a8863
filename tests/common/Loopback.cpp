// Free loopback ports, bound the same way for every test.
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int BindLoopback(int type, int& port)
{
    // SOCK_CLOEXEC keeps the socket out of children such as camsim. The zeroed sin_port asks the
    // kernel for a free port, which getsockname then reads back.
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        port = 0;
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int UnusedPort()
{
    int port = 0;
    // Closing the socket frees the port again, so nothing listens on it; 0 comes back when binding
    // failed.
    int fd = BindLoopback(SOCK_STREAM, port);
    if (fd >= 0) {
        close(fd);
    }
    return port;
}
