// The point-support library: suggested pairs and the outline of the pairs on
// each view. Every call opens a library handle, works and releases it again,
// so nothing survives between calls.
#pragma once

#include "PointList.h"

#include <cstdint>

struct GrelmHandle;
struct GrelmQuery;

class CGrelmWrapper {
public:
    // What the library may hand back; a longer answer is refused whole before
    // anything is allocated.
    static constexpr int32_t MAX_SUGGESTIONS = 256;
    static constexpr int32_t MAX_OUTLINE_POINTS = 4096;
    // A malformed answer: a count out of range, an index past the pairs sent,
    // or no array behind a count.
    static constexpr int32_t E_BAD_ANSWER = static_cast<int32_t>(0x80000005);

    CGrelmWrapper() = default;
    virtual ~CGrelmWrapper();
    CGrelmWrapper(const CGrelmWrapper&) = delete;
    CGrelmWrapper& operator=(const CGrelmWrapper&) = delete;

    // area / 256, truncated; area is the controller view picture's pixel count.
    static int32_t AreaParameter(int64_t area);

    // Appends new points to the out lists (the caller owns them), numbered
    // 1..n on both cameras, also when the call fails part-way.
    int32_t GetSuggestedPoints(int64_t area, const CPointList* controllerPoints,
                               const CPointList* auxiliaryPoints, CPointList* controllerOut,
                               CPointList* auxiliaryOut);
    // Appends the outline positions in the library's order, repeats kept.
    int32_t GetPointOutlines(const CPointList* controllerPoints, const CPointList* auxiliaryPoints,
                             CPointList* controllerOut, CPointList* auxiliaryOut);

private:
    int32_t SetPointPairs(const CPointList* controllerPoints, const CPointList* auxiliaryPoints);
    int32_t ReadSuggestedPoints(CPointList* controllerOut, CPointList* auxiliaryOut);
    int32_t ReadPointOutlines(size_t pairsSent, CPointList* controllerOut, CPointList* auxiliaryOut);
    // A zeroed query record of the kind, answered by the library.
    int32_t Query(int32_t kind, GrelmQuery* query);
    void Release();

    GrelmHandle* handle = nullptr;
};
