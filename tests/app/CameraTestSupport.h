// Shared pieces of the camera-access tests: the recording handler and camera
// entries (the toolkit comes up through WxTestEnvironment.cpp).
#pragma once

#include "CameraRecord.h"
#include "RecordingHandler.h"

#include <string>

// An entry as the selection dialog makes one for a camera at ip:port.
CameraEntry* MakeEntry(const std::string& ip, int port, const char* user, const char* password,
                       const char* firmware = "");
