// Grelm stand-in: convex-hull outlines and far-away suggestions.
#include "Grelm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

const uint32_t kHandleMagic = 0x47524c4du;

struct GrelmHandle {
    uint32_t magic = kHandleMagic;
    int32_t areaParameter = 0;
    std::vector<GrelmPair> pairs;
    std::vector<GrelmPair> suggestions;
    std::vector<uint16_t> controllerOutline;
    std::vector<uint16_t> auxiliaryOutline;
};

namespace {

// Candidates are the centres of a kGrid x kGrid grid over the square that lie
// within kDisk of its inscribed circle's radius (a fisheye picture shows
// nothing in the corners and little at the rim); a suggestion must lie at
// least kMinCells cells from every pair and from the suggestions chosen
// before it; its auxiliary position must lie in the same disk.
const int kGrid = 8;
const double kDisk = 0.85;
const double kMinCells = 1.5;
const int kSuggestions = 4;
static_assert(kSuggestions <= GRELM_MAX_SUGGESTIONS, "suggestion limit");

__extension__ typedef __int128 Wide;

bool Good(const GrelmHandle* h)
{
    return h != nullptr && h->magic == kHandleMagic;
}

struct Position {
    int32_t x, y;
    uint16_t index;
};

// > 0 when o -> a -> b turns one way, < 0 the other, 0 when collinear.
Wide Cross(const Position& o, const Position& a, const Position& b)
{
    Wide ax = Wide(a.x) - o.x, ay = Wide(a.y) - o.y;
    Wide bx = Wide(b.x) - o.x, by = Wide(b.y) - o.y;
    return ax * by - ay * bx;
}

// Andrew's monotone chain: from the smallest (x, y) round the hull; equal
// positions and collinear ones on an edge are dropped, the first index of a
// position is kept.
std::vector<uint16_t> Hull(std::vector<Position> points)
{
    std::stable_sort(points.begin(), points.end(),
                     [](const Position& a, const Position& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const Position& a, const Position& b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    std::vector<uint16_t> out;
    if (points.size() < 3) {
        for (const Position& p : points)
            out.push_back(p.index);
        return out;
    }
    std::vector<Position> hull(2 * points.size());
    size_t k = 0;
    for (const Position& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        const Position& p = points[i - 1];
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    // The last entry is the first again.
    for (size_t i = 0; i + 1 < k; ++i)
        out.push_back(hull[i].index);
    return out;
}

// Least-squares fit X = a x + b y + c, Y = d x + e y + f over the pairs, in
// coordinates about the controller mean. Collinear pairs give a shift only.
struct Affine {
    double mx = 0, my = 0;  // controller mean
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    explicit Affine(const std::vector<GrelmPair>& pairs)
    {
        double n = static_cast<double>(pairs.size());
        double mX = 0, mY = 0;
        for (const GrelmPair& p : pairs) {
            mx += p.x0;
            my += p.y0;
            mX += p.x1;
            mY += p.y1;
        }
        mx /= n;
        my /= n;
        mX /= n;
        mY /= n;
        double sxx = 0, sxy = 0, syy = 0, sxX = 0, syX = 0, sxY = 0, syY = 0;
        for (const GrelmPair& p : pairs) {
            double x = p.x0 - mx, y = p.y0 - my, X = p.x1 - mX, Y = p.y1 - mY;
            sxx += x * x;
            sxy += x * y;
            syy += y * y;
            sxX += x * X;
            syX += y * X;
            sxY += x * Y;
            syY += y * Y;
        }
        c = mX;
        f = mY;
        double det = sxx * syy - sxy * sxy;
        if (!(det > 1e-9 * sxx * syy)) {
            a = e = 1;
            b = d = 0;
            c = mX - mx;
            f = mY - my;
            mx = my = 0;
            return;
        }
        a = (sxX * syy - syX * sxy) / det;
        b = (syX * sxx - sxX * sxy) / det;
        d = (sxY * syy - syY * sxy) / det;
        e = (syY * sxx - sxY * sxy) / det;
    }
    void Map(double x, double y, double* X, double* Y) const
    {
        *X = a * (x - mx) + b * (y - my) + c;
        *Y = d * (x - mx) + e * (y - my) + f;
    }
};

// In doubles: pairs may lie anywhere in the int32 range.
double Distance(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return std::hypot(double(x0) - x1, double(y0) - y1);
}

void Suggest(GrelmHandle* h)
{
    h->suggestions.clear();
    double side = std::floor(16.0 * std::sqrt(static_cast<double>(std::max(h->areaParameter, 0))));
    if (h->pairs.size() < 3 || side < kGrid)
        return;
    double cell = side / kGrid;
    auto inDisk = [side](double x, double y) {
        return std::hypot(x - side / 2, y - side / 2) <= kDisk * side / 2;
    };
    struct Candidate {
        int32_t x, y;
        double distance;  // to the nearest pair or chosen suggestion
    };
    std::vector<Candidate> candidates;
    for (int row = 0; row < kGrid; ++row) {
        for (int col = 0; col < kGrid; ++col) {
            Candidate c{static_cast<int32_t>((col + 0.5) * cell), static_cast<int32_t>((row + 0.5) * cell),
                        std::numeric_limits<double>::infinity()};
            if (!inDisk(c.x, c.y))
                continue;
            for (const GrelmPair& p : h->pairs)
                c.distance = std::min(c.distance, Distance(c.x, c.y, p.x0, p.y0));
            candidates.push_back(c);
        }
    }
    Affine fit(h->pairs);
    while (static_cast<int>(h->suggestions.size()) < kSuggestions && !candidates.empty()) {
        auto best = candidates.begin();
        for (auto it = candidates.begin(); it != candidates.end(); ++it)
            if (it->distance > best->distance)
                best = it;
        if (best->distance < kMinCells * cell)
            break;
        double X = 0, Y = 0;
        fit.Map(best->x, best->y, &X, &Y);
        int32_t x = best->x, y = best->y;
        candidates.erase(best);
        // A fit of a few close pairs reaches far beyond them: such a spot is
        // passed over, not pulled to the edge. NaN fails the test too.
        if (!inDisk(X, Y))
            continue;
        h->suggestions.push_back(
            GrelmPair{x, y, static_cast<int32_t>(std::lround(X)), static_cast<int32_t>(std::lround(Y))});
        for (Candidate& c : candidates)
            c.distance = std::min(c.distance, Distance(c.x, c.y, x, y));
    }
}

void Outline(GrelmHandle* h)
{
    std::vector<Position> controller, auxiliary;
    for (size_t i = 0; i < h->pairs.size(); ++i) {
        const GrelmPair& p = h->pairs[i];
        controller.push_back(Position{p.x0, p.y0, static_cast<uint16_t>(i)});
        auxiliary.push_back(Position{p.x1, p.y1, static_cast<uint16_t>(i)});
    }
    h->controllerOutline = Hull(std::move(controller));
    h->auxiliaryOutline = Hull(std::move(auxiliary));
}

}  // namespace

extern "C" {

int32_t Grelm_Initial(GrelmHandle** handle)
{
    if (handle == nullptr)
        return GRELM_E_ARGUMENT;
    GrelmHandle* h = new (std::nothrow) GrelmHandle;
    if (h == nullptr)
        return GRELM_E_MEMORY;
    *handle = h;
    return 0;
}

int32_t Grelm_SetOptions(GrelmHandle* handle, const GrelmOption* option)
{
    if (!Good(handle))
        return GRELM_E_HANDLE;
    if (option == nullptr)
        return GRELM_E_ARGUMENT;
    switch (option->kind) {
    case GRELM_OPTION_AREA:
        handle->areaParameter = option->areaParameter;
        return 0;
    case GRELM_OPTION_PAIR:
        if (option->pair == nullptr)
            return GRELM_E_ARGUMENT;
        if (handle->pairs.size() >= GRELM_MAX_PAIRS)
            return GRELM_E_FULL;
        try {
            handle->pairs.push_back(*option->pair);
        } catch (const std::bad_alloc&) {
            return GRELM_E_MEMORY;
        }
        return 0;
    default:
        return GRELM_E_KIND;
    }
}

int32_t Grelm_GetOptions(GrelmHandle* handle, GrelmQuery* query)
{
    if (!Good(handle))
        return GRELM_E_HANDLE;
    if (query == nullptr)
        return GRELM_E_ARGUMENT;
    try {
        switch (query->kind) {
        case GRELM_QUERY_SUGGESTIONS:
            Suggest(handle);
            query->suggestions = handle->suggestions.data();
            query->suggestionCount = static_cast<int32_t>(handle->suggestions.size());
            return 0;
        case GRELM_QUERY_OUTLINES:
            Outline(handle);
            query->pairs = handle->pairs.data();
            query->controllerOutline = handle->controllerOutline.data();
            query->auxiliaryOutline = handle->auxiliaryOutline.data();
            query->controllerOutlineCount = static_cast<int32_t>(handle->controllerOutline.size());
            query->auxiliaryOutlineCount = static_cast<int32_t>(handle->auxiliaryOutline.size());
            return 0;
        default:
            return GRELM_E_KIND;
        }
    } catch (const std::bad_alloc&) {
        return GRELM_E_MEMORY;
    }
}

int32_t Grelm_Release(GrelmHandle** handle)
{
    if (handle == nullptr)
        return GRELM_E_ARGUMENT;
    GrelmHandle* h = *handle;
    if (h == nullptr)
        return 0;
    if (!Good(h))
        return GRELM_E_HANDLE;
    *handle = nullptr;
    h->magic = 0;
    delete h;
    return 0;
}

}  // extern "C"
