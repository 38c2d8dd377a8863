// Shared by the fuzz targets: cutting an input into pieces the same way on
// every run, so that a crash found in pieces replays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// Piece lengths of 1..maxPiece that add up to size, from a seed.
inline std::vector<size_t> Pieces(uint32_t seed, size_t size, size_t maxPiece)
{
    std::vector<size_t> out;
    uint32_t x = seed | 1u;
    size_t at = 0;
    while (at < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        size_t n = 1 + x % maxPiece;
        if (n > size - at) {
            n = size - at;
        }
        out.push_back(n);
        at += n;
    }
    return out;
}

// The first four bytes as a seed; the input shrinks by them.
inline uint32_t TakeSeed(const uint8_t*& data, size_t& size)
{
    uint32_t seed = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) {
        seed = seed << 8 | *data;
    }
    return seed;
}

}  // namespace fuzz
