// One GET to a camera over HTTP or HTTPS, logging in with Basic or Digest as
// the camera asks. HTTPS is verified against the CA bundle named by the
// environment variable CAMERA_CA_BUNDLE when it is set; without it the
// camera's (self-signed) certificate is accepted as cameras ship them.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace camhttp {

struct Request {
    std::string url;
    std::string user;  // empty: no login
    std::string password;
    long timeoutMs = 60000;  // the whole request
    // No byte received for this long fails the request as Timeout; 0: none.
    long idleTimeoutMs = 0;
    const std::atomic<bool>* cancel = nullptr;
    size_t maxBody = 16 * 1024 * 1024;
};

struct Answer {
    enum Outcome { Ok, Timeout, Connect, Tls, Cancelled, TooLarge, Failed } outcome = Failed;
    long status = 0;  // with Ok
    std::string body;
};

void Get(const Request& req, Answer& answer);

// RFC 3986: every byte but letters, digits and - . _ ~ as %XX.
std::string PercentEncode(const std::string& text);

}  // namespace camhttp
