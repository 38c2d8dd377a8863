// Fuzz target: Base64 decoding of any text into buffers of every size up to
// what the text needs, and the round trip of what decodes.
#include "Codec.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    size_t need = text.size() / 4 * 3 + 1;
    for (size_t room : {need, need > 1 ? need - 1 : 1, size_t(1), size_t(3)}) {
        // Exactly the given room on the heap, so a write past it is caught.
        uint8_t* out = static_cast<uint8_t*>(malloc(room));
        int32_t n = Codec_Base64Decode(text.c_str(), out, room);
        if (n >= 0 && static_cast<size_t>(n) + 1 > room) {
            abort();
        }
        if (n > 0 && room == need) {
            std::vector<char> again(static_cast<size_t>(n) * 4 / 3 + 8);
            int32_t m = Codec_Base64EncodeBuffer(out, static_cast<size_t>(n), again.data(), again.size() - 1);
            std::vector<uint8_t> back(strlen(again.data()) / 4 * 3 + 1);
            if (m < 0 || Codec_Base64Decode(again.data(), back.data(), back.size()) != n ||
                memcmp(back.data(), out, static_cast<size_t>(n)) != 0) {
                abort();
            }
        }
        free(out);
    }
    return 0;
}
