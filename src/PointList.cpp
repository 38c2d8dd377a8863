// The point list's edits.
#include "PointList.h"

#include <algorithm>

void CPointList::Insert(size_t index, PointRecord* point)
{
    // Any index at or past the end appends: with three entries, index 5 lands at index 3.
    if (index >= items.size()) {
        items.push_back(point);
        return;
    }
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), point);
}

bool CPointList::DeleteObject(PointRecord* point)
{
    // Pointers are compared, not coordinates, and only the first match goes.
    auto it = std::find(items.begin(), items.end(), point);
    if (it == items.end()) {
        return false;
    }
    items.erase(it);
    return true;
}

bool CPointList::Contains(const PointRecord* point) const
{
    return std::find(items.begin(), items.end(), point) != items.end();
}
