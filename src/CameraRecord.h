// One camera as the application knows it, the identity record the discovery
// library delivers for it, and the text form of its MAC address.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class wxImage;

// Laid out by the discovery library; copied whole, so it stays byte-exact.
#pragma pack(push, 1)
struct DiscoveryRecord {
    char firmwareVersion[44];  // "model-...-version", system code page
    uint8_t mac[6];            // all zero while not read yet
    char ipAddress[20];        // dotted decimal
    char modelName[44];        // UTF-8, may be empty
    uint16_t httpPort;
    uint8_t reserved[160];  // the library's own; never read
};
#pragma pack(pop)

static_assert(sizeof(DiscoveryRecord) == 276, "DiscoveryRecord size");
static_assert(offsetof(DiscoveryRecord, firmwareVersion) == 0, "firmwareVersion offset");
static_assert(offsetof(DiscoveryRecord, mac) == 44, "mac offset");
static_assert(offsetof(DiscoveryRecord, ipAddress) == 50, "ipAddress offset");
static_assert(offsetof(DiscoveryRecord, modelName) == 70, "modelName offset");
static_assert(offsetof(DiscoveryRecord, httpPort) == 114, "httpPort offset");
static_assert(offsetof(DiscoveryRecord, reserved) == 116, "reserved offset");

#define CAMERA_TEXT_SIZE 65

// Connection states shown by the camera-selection dialog.
enum CameraStatus {
    CAMERA_STATUS_WAITING = 0,
    CAMERA_STATUS_CONNECTING = 1,
    CAMERA_STATUS_AUTH_FAILED = 2,
    CAMERA_STATUS_CANNOT_CONNECT = 3,
    CAMERA_STATUS_INFO_READ = 4,
};

// Owns discoveryRecord and snapshot: make it with NewCameraEntry and free it
// with FreeCameraEntry. Every field starts zeroed.
struct CameraEntry {
    DiscoveryRecord* discoveryRecord = nullptr;
    char hostName[CAMERA_TEXT_SIZE] = {};
    char user[CAMERA_TEXT_SIZE] = {};
    char password[CAMERA_TEXT_SIZE] = {};
    int32_t role = 0;  // 0 none, 1 controller-capable, 2 auxiliary-capable
    int32_t status = 0;
    int32_t lastResult = 0;
    int32_t httpsEnabled = 0;
    int32_t httpsPort = 0;
    wxImage* snapshot = nullptr;
    int32_t flip = 0;
    int32_t mirror = 0;
    int32_t pictureWidth = 0;
    int32_t centerX = 0;
    int32_t centerY = 0;
    int32_t radius = 0;
    int32_t minPan = 0;
    int32_t maxPan = 0;
    int32_t minTilt = 0;
    int32_t maxTilt = 0;
    int32_t type = 0;  // 0 controller, 1 auxiliary, from a calibration file
    uint8_t panoramaSupported = 0;
    double pan = 0.0;
    double tilt = 0.0;
    int32_t snapshotMode = 0;  // 0 not chosen, 1 identical, 2 various exposure
};

DiscoveryRecord* NewDiscoveryRecord();
// The record for a camera added by address: zero but for the IP text and port.
DiscoveryRecord* NewDiscoveryRecordForAddress(const char* ipAddress, uint16_t httpPort);

CameraEntry* NewCameraEntry();
// Frees the record and the picture, then the entry; null does nothing.
void FreeCameraEntry(CameraEntry* entry);

// Takes the values a camera-information thread read into source. The firmware
// text, MAC and model come along only when target's own firmware text is empty
// (a camera known by address). Credentials, states, HTTPS fields, picture,
// type and snapshot mode stay target's.
void CopyCameraInfo(CameraEntry* target, const CameraEntry* source);

// "%02X-%02X-..." for flag 1 (what the user reads), twelve bare digits for any
// other flag (files, identities, comparisons).
wxString FormatMac(const uint8_t mac[6], int flag);
