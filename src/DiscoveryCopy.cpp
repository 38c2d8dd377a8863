// The copy of a found camera's record, made where the application's record
// type is known, so its receiver frees it like any other record.
#include "CameraRecord.h"
#include "ScoutlWrapper.h"

#include <cstring>

static_assert(sizeof(DiscoveryRecord) == DISCOVERY_RECORD_SIZE, "the library's record and ours");

void* NewDiscoveryCopy(const void* record)
{
    DiscoveryRecord* copy = NewDiscoveryRecord();
    memcpy(copy, record, sizeof(*copy));
    return copy;
}

void FreeDiscoveryCopy(void* copy)
{
    delete static_cast<DiscoveryRecord*>(copy);
}
