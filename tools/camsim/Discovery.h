// Discovery responder: answers the Scoutel stand-in's UDP probes on loopback
// with one record per camera.
//   probe:  "SCTL DISCOVER\n" or "SCTL DISCOVER MAC=001A2B3C4D5E\n"
//   reply:  "SCTL" + the 276-byte record, or "SCTL EVENT n\n" + the record
//           for a camera configured with another event code
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Camera.h"

namespace camsim {

const size_t kDiscoveryRecordSize = 276;

// The record of one camera as discovery reports it; `ip` overrides the
// camera's address (for the second-reply option).
std::string DiscoveryRecordOf(const Camera& cam, const std::string& ip);

int ListenUdp(int& port);

void ServeDiscovery(int fd, const std::vector<Camera*>& cameras, const std::atomic<bool>& stop);

}  // namespace camsim
