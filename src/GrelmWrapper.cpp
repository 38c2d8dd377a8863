// Point support through the Grelm library.
#include "GrelmWrapper.h"

#include "Grelm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// With either list null nothing is sent. The outline indices are then checked against a limit of
// zero, so any non-empty outline answer is refused.
size_t PairCount(const CPointList* controllerPoints, const CPointList* auxiliaryPoints)
{
    if (!controllerPoints || !auxiliaryPoints)
        return 0;
    // The model keeps both lists equally long; never read past the shorter.
    return std::min(controllerPoints->GetCount(), auxiliaryPoints->GetCount());
}

// A null list drops the point silently, so a caller may collect one camera's points only.
void AppendPoint(CPointList* list, int32_t x, int32_t y, int32_t number, int32_t camera)
{
    if (list)
        list->Append(new PointRecord{x, y, number, camera});
}

// A count of zero passes whatever the limit. One index at or past the limit refuses the whole
// answer, which lets ReadPointOutlines index the pairs array with no further check.
bool IndicesBelow(const uint16_t* indices, int32_t count, size_t limit)
{
    for (int32_t j = 0; j < count; ++j) {
        if (indices[j] >= limit)
            return false;
    }
    return true;
}

}  // namespace

CGrelmWrapper::~CGrelmWrapper()
{
    Release();
}

// The handle is cleared whether or not it was open, so a second Release and the destructor do
// nothing.
void CGrelmWrapper::Release()
{
    if (handle)
        Grelm_Release(&handle);
    handle = nullptr;
}

// Multiplying by 0.015625 and then by 0.25 divides by 256, so a 640×480 picture (307200 pixels)
// gives 1200. A negative area, or anything that is not above zero, gives 0. A value at or above
// INT32_MAX is clamped, so the cast never overflows.
int32_t CGrelmWrapper::AreaParameter(int64_t area)
{
    double value = std::trunc(static_cast<double>(area) * 0.015625 * 0.25);
    if (!(value > 0))
        return 0;
    return value >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : static_cast<int32_t>(value);
}

// The order is open, set the area, send the pairs, read, release. A failed Grelm_Initial clears
// the handle so that no later Release touches it.
int32_t CGrelmWrapper::GetSuggestedPoints(int64_t area, const CPointList* controllerPoints,
                                          const CPointList* auxiliaryPoints, CPointList* controllerOut,
                                          CPointList* auxiliaryOut)
{
    int32_t r = Grelm_Initial(&handle);
    if (r < 0) {
        handle = nullptr;
        return r;
    }
    GrelmOption option = {};
    option.kind = GRELM_OPTION_AREA;
    option.areaParameter = AreaParameter(area);
    r = Grelm_SetOptions(handle, &option);
    // The area's result is not checked; the pairs' result stands for both.
    r = SetPointPairs(controllerPoints, auxiliaryPoints);
    // Suggestions are read only when every pair was accepted; with no pairs at all, SetPointPairs
    // returns 0 and the read still happens.
    if (r >= 0)
        r = ReadSuggestedPoints(controllerOut, auxiliaryOut);
    // Runs on failure too, so no handle outlives the call.
    Release();
    return r;
}

// Follows the same open, send, read and release path without the area option. The pair count
// passed on is the number actually sent, and it bounds the outline indices.
int32_t CGrelmWrapper::GetPointOutlines(const CPointList* controllerPoints, const CPointList* auxiliaryPoints,
                                        CPointList* controllerOut, CPointList* auxiliaryOut)
{
    int32_t r = Grelm_Initial(&handle);
    if (r < 0) {
        handle = nullptr;
        return r;
    }
    r = SetPointPairs(controllerPoints, auxiliaryPoints);
    if (r >= 0)
        r = ReadPointOutlines(PairCount(controllerPoints, auxiliaryPoints), controllerOut, auxiliaryOut);
    Release();
    return r;
}

int32_t CGrelmWrapper::SetPointPairs(const CPointList* controllerPoints, const CPointList* auxiliaryPoints)
{
    int32_t r = 0;
    size_t n = PairCount(controllerPoints, auxiliaryPoints);
    // Pairs go one option call each, in list order. The loop stops at the first refusal, and pairs
    // already set vanish with the handle at Release.
    for (size_t k = 0; k < n; ++k) {
        const PointRecord* c = controllerPoints->Item(k);
        const PointRecord* a = auxiliaryPoints->Item(k);
        // The controller position fills x0,y0 and the auxiliary position fills x1,y1; both readers
        // take the same halves back per camera.
        GrelmPair pair = {c->x, c->y, a->x, a->y};
        GrelmOption option = {};
        option.kind = GRELM_OPTION_PAIR;
        option.pair = &pair;
        r = Grelm_SetOptions(handle, &option);
        if (r < 0)
            return r;
    }
    return r;
}

// The record is zeroed first so that fields the library leaves alone read as zero or null, which
// the count and pointer checks in both readers rely on.
int32_t CGrelmWrapper::Query(int32_t kind, GrelmQuery* query)
{
    *query = GrelmQuery{};
    query->kind = kind;
    return Grelm_GetOptions(handle, query);
}

int32_t CGrelmWrapper::ReadSuggestedPoints(CPointList* controllerOut, CPointList* auxiliaryOut)
{
    GrelmQuery query;
    int32_t r = Query(GRELM_QUERY_SUGGESTIONS, &query);
    // Any nonzero result, positive included, is passed on without reading the answer.
    if (r != 0)
        return r;
    int32_t n = query.suggestionCount;
    // A bad count, or a positive count with no array, is refused before anything is appended, so
    // the out lists stay untouched on this path.
    if (n < 0 || n > MAX_SUGGESTIONS || (n > 0 && !query.suggestions))
        return E_BAD_ANSWER;
    for (int32_t i = 0; i < n; ++i) {
        const GrelmPair& s = query.suggestions[i];
        // Numbering starts at 1; controller points carry camera 0 and auxiliary points carry
        // camera 1.
        AppendPoint(controllerOut, s.x0, s.y0, i + 1, 0);
        AppendPoint(auxiliaryOut, s.x1, s.y1, i + 1, 1);
    }
    return 0;
}

int32_t CGrelmWrapper::ReadPointOutlines(size_t pairsSent, CPointList* controllerOut,
                                         CPointList* auxiliaryOut)
{
    GrelmQuery query;
    int32_t r = Query(GRELM_QUERY_OUTLINES, &query);
    if (r != 0)
        return r;
    int32_t nc = query.controllerOutlineCount;
    int32_t na = query.auxiliaryOutlineCount;
    // The answer names no pair count: the indices must fall among the pairs sent.
    if (nc < 0 || nc > MAX_OUTLINE_POINTS || na < 0 || na > MAX_OUTLINE_POINTS)
        return E_BAD_ANSWER;
    // A zero count with a null array is accepted; the pairs array is needed only when some outline
    // has entries.
    if ((nc > 0 && (!query.controllerOutline || !query.pairs)) ||
        (na > 0 && (!query.auxiliaryOutline || !query.pairs)))
        return E_BAD_ANSWER;
    if (!IndicesBelow(query.controllerOutline, nc, pairsSent) ||
        !IndicesBelow(query.auxiliaryOutline, na, pairsSent))
        return E_BAD_ANSWER;
    for (int32_t j = 0; j < nc; ++j) {
        // Each outline entry is an index into the returned pairs, numbered by its outline
        // position, so a pair listed twice is appended twice.
        const GrelmPair& p = query.pairs[query.controllerOutline[j]];
        AppendPoint(controllerOut, p.x0, p.y0, j + 1, 0);
    }
    for (int32_t j = 0; j < na; ++j) {
        const GrelmPair& p = query.pairs[query.auxiliaryOutline[j]];
        AppendPoint(auxiliaryOut, p.x1, p.y1, j + 1, 1);
    }
    return 0;
}
