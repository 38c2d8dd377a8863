// TLS for the simulated cameras: one self-signed certificate made at start,
// valid for every camera address, written out so clients can trust it.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace camsim {

// Makes a key and a self-signed certificate naming `ips` (and localhost),
// writes the certificate as PEM to `certPath` and returns a server context;
// null with a message in `error` on failure.
SSL_CTX* MakeServerContext(const std::vector<std::string>& ips, const std::string& certPath,
                           std::string& error);

}  // namespace camsim
