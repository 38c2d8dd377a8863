// Fuzz target: the Scoutel stand-in's reader of discovery answers, on any
// datagram.
#include "Scoutel.h"

#include <cstdlib>
#include <cstring>

bool ScoutelStandIn_ParseReply(const char* buf, size_t n, int32_t& event, ScoutelRecord& rec);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024) {
        return 0;  // the receive buffer's size
    }
    // Exactly the datagram's length, so a read past it is caught.
    char* datagram = static_cast<char*>(malloc(size > 0 ? size : 1));
    memcpy(datagram, data, size);
    ScoutelRecord rec;
    memset(&rec, 0, sizeof rec);
    int32_t event = 0;
    (void)ScoutelStandIn_ParseReply(datagram, size, event, rec);
    free(datagram);
    return 0;
}
