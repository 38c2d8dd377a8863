// Calibration points, the non-owning lists that hold them and the small codes
// that point edits hand between the model, the controller, the frame and the
// canvases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Positions are view-picture pixels (the picture as its view shows it).
struct PointRecord {
    int32_t x;
    int32_t y;
    int32_t number;  // 1-based; a pair's two points carry the same number
    int32_t camera;  // 0 controller, 1 auxiliary
};

static_assert(sizeof(PointRecord) == 16, "PointRecord size");

// Two point pointers; notifications 4 and 11 point at one on the sender's stack.
struct PointPairRef {
    PointRecord* first;
    PointRecord* second;
};

// One calibration pair by value: the controller point and the auxiliary
// point of the same number. What is saved and what a mapping table is made
// from, so that neither can be given two lists that do not pair up.
struct PointPairCopy {
    PointRecord controller;
    PointRecord auxiliary;
};
using PointPairList = std::vector<PointPairCopy>;

// Adding a point pair or converting a suggestion: done, or why not.
enum AddPointResult : int32_t {
    ADD_POINT_DONE = 0,
    ADD_POINT_OVERLAPS = 1,    // the spot overlaps a marker of the same view
    ADD_POINT_NO_PARTNER = 2,  // no free spot for the partner point
    ADD_POINT_TOO_MANY = 3,    // the model holds the most pairs it may
    ADD_POINT_GONE = 4,        // the suggestion left the model meanwhile; nothing to say
};

// Which way a suggestion's conversion is replayed (the model's undo flag,
// notification 11's p2): its pair goes, or comes back, with its markers.
enum ConvertedPairToggle : int32_t {
    CONVERTED_PAIR_RESTORE = 0,  // redo
    CONVERTED_PAIR_REMOVE = 1,   // undo
};

// An ordered list of point pointers. It never deletes its points: the model
// owns them (see CQuillmapModel::DeleteListPoints for the one exception).
class CPointList {
public:
    using iterator = std::vector<PointRecord*>::iterator;
    using const_iterator = std::vector<PointRecord*>::const_iterator;

    size_t GetCount() const { return items.size(); }
    bool IsEmpty() const { return items.empty(); }
    PointRecord* Item(size_t index) const { return index < items.size() ? items[index] : nullptr; }
    PointRecord* operator[](size_t index) const { return Item(index); }

    void Append(PointRecord* point) { items.push_back(point); }
    // Inserts before the entry at index; appends when index is past the end.
    void Insert(size_t index, PointRecord* point);
    // Takes the first entry that is this point out; false when there is none.
    bool DeleteObject(PointRecord* point);
    bool Contains(const PointRecord* point) const;
    void Clear() { items.clear(); }

    iterator begin() { return items.begin(); }
    iterator end() { return items.end(); }
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }

private:
    std::vector<PointRecord*> items;
};
