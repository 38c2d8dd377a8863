// Camera records: allocation, the one place that frees an entry and the one
// place that copies what a camera-information thread read.
#include "CameraRecord.h"

#include "SysUtility.h"

#include <wx/image.h>

DiscoveryRecord* NewDiscoveryRecord()
{
    // The parentheses value-initialize the record, so every text, MAC byte, the port and the
    // reserved bytes start at zero.
    return new DiscoveryRecord();
}

DiscoveryRecord* NewDiscoveryRecordForAddress(const char* ipAddress, uint16_t httpPort)
{
    DiscoveryRecord* record = NewDiscoveryRecord();
    // A null address leaves the IP text empty; the port is stored either way.
    if (ipAddress != nullptr) {
        SysUtility_Strncpy(record->ipAddress, ipAddress, sizeof(record->ipAddress));
    }
    record->httpPort = httpPort;
    return record;
}

CameraEntry* NewCameraEntry()
{
    return new CameraEntry();
}

void FreeCameraEntry(CameraEntry* entry)
{
    if (entry == nullptr) {
        return;
    }
    // Deleting null does nothing, so an entry without record or picture is freed the same way; the
    // entry owns both, so no pointer to them may be kept past this call.
    delete entry->discoveryRecord;
    delete entry->snapshot;
    delete entry;
}

void CopyCameraInfo(CameraEntry* target, const CameraEntry* source)
{
    if (target == nullptr || source == nullptr) {
        return;
    }
    SysUtility_Strncpy(target->hostName, source->hostName, sizeof(target->hostName));
    target->role = source->role;
    target->flip = source->flip;
    target->mirror = source->mirror;
    target->pictureWidth = source->pictureWidth;
    target->centerX = source->centerX;
    target->centerY = source->centerY;
    target->radius = source->radius;
    target->minPan = source->minPan;
    target->maxPan = source->maxPan;
    target->minTilt = source->minTilt;
    target->maxTilt = source->maxTilt;
    target->panoramaSupported = source->panoramaSupported;
    target->pan = source->pan;
    target->tilt = source->tilt;

    DiscoveryRecord* own = target->discoveryRecord;
    const DiscoveryRecord* read = source->discoveryRecord;
    // The IP text and port are never copied, so the target keeps the address it was reached by.
    if (own != nullptr && read != nullptr && own->firmwareVersion[0] == '\0') {
        SysUtility_Strncpy(own->firmwareVersion, read->firmwareVersion, sizeof(own->firmwareVersion));
        // All six bytes are copied even when they are all zero, so a MAC that was not read stays
        // unknown to IsMacKnown.
        for (size_t i = 0; i < sizeof(own->mac); i++) {
            own->mac[i] = read->mac[i];
        }
        SysUtility_Strncpy(own->modelName, read->modelName, sizeof(own->modelName));
    }
}

wxString FormatMac(const uint8_t mac[6], int flag)
{
    // Example: bytes 00 1A 2B 3C 4D 5E give "00-1A-2B-3C-4D-5E" here and "001A2B3C4D5E" for any
    // other flag.
    if (flag == 1) {
        return wxString::Format("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                                mac[5]);
    }
    return wxString::Format("%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}
