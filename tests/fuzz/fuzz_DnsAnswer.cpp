// Fuzz target: the DNS answer parser on any packet, for the ID the packet
// carries (so the parser goes past the ID check) and for another one, and
// the query builder on any name.
#include "NetUtility.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > NETUTILITY_DNS_PACKET_SIZE * 4) {
        return 0;
    }
    uint16_t id = 0;
    memcpy(&id, data, size < sizeof id ? size : sizeof id);
    // A copy of exactly the packet's length, so a read past it is caught.
    uint8_t* packet = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    memcpy(packet, data, size);
    uint32_t address = 0;
    (void)NetUtility_ParseDNSAnswer(id, packet, static_cast<int32_t>(size), &address);
    (void)NetUtility_ParseDNSAnswer(static_cast<uint16_t>(id + 1), packet, static_cast<int32_t>(size),
                                    &address);
    free(packet);

    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str();
    uint8_t query[NETUTILITY_DNS_PACKET_SIZE];
    int32_t n = NetUtility_BuildDNSQuery(name.c_str(), query);
    if (n > NETUTILITY_DNS_PACKET_SIZE) {
        abort();
    }
    return 0;
}
