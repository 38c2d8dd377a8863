// A worker's own copy of what it needs of a camera: the entry's values and
// its discovery record, without the picture. The GUI thread may write the
// shared entry (credentials, snapshot) while the worker runs.
#pragma once

#include "CameraRecord.h"

struct CameraCopy {
    CameraCopy() = default;
    explicit CameraCopy(const CameraEntry* source) { Set(source); }
    CameraCopy(const CameraCopy&) = delete;
    CameraCopy& operator=(const CameraCopy&) = delete;

    void Set(const CameraEntry* source)
    {
        if (source != nullptr) {
            entry = *source;
            if (source->discoveryRecord != nullptr)
                record = *source->discoveryRecord;
        }
        entry.discoveryRecord = &record;
        entry.snapshot = nullptr;
    }

    CameraEntry entry;
    DiscoveryRecord record{};
};
