// Containers: a doubly linked list of item pointers with a cursor; the kind
// picks where inserts and removals happen.
#include "Container.h"

#include "SupportHeap.h"
#include "SysUtility.h"

#include <cstddef>

namespace {

// The insert rule comes from these bits. A value that matches none of kInsertFront, kInsertBack or
// kInsertPriority falls to the insert-after-cursor default in Container_AddWithPriority.
const uint32_t kInsertMask = 0x0F00;
const uint32_t kInsertFront = 0x0100;
const uint32_t kInsertBack = 0x0200;
const uint32_t kInsertPriority = 0x0800;
// Only kRemoveFront is tested; any other removal value removes the node under the cursor.
const uint32_t kRemoveMask = 0x00F0;
const uint32_t kRemoveFront = 0x0010;
// With this bit, Container_GetNext steps from the last node back to the first instead of failing.
const uint32_t kWrapNext = 0x2000;
const uint32_t kTreeSearched = 0x4000;
// Container_Add's priority: after every node of a priority kind.
const uint32_t kPriorityLast = 0xFFFFFFFFu;

// Indexed by params->kind, which Create checks against 0..CONTAINER_KIND_MAX before use. The masks
// above are the only parts of an entry read here.
const uint32_t kKindBits[CONTAINER_KIND_MAX + 1] = {
    0x0333, 0x0211, 0x0111, 0x1211, 0x1111, 0x3211, 0x1811, 0x0833, 0x4000,
};

// The item pointer is the caller's and is never freed here. Only the priority insert reads
// priority.
struct Node {
    void* item;
    Node* next;
    Node* prev;
    uint32_t priority;
};

// count is kept equal to the number of linked nodes, and cursor is either null or one of those
// nodes.
struct Header {
    Node* cursor;
    Node* first;
    Node* last;
    int32_t count;
    uint32_t bits;
    // Nodes come from allocate and go back through release. Create sets these to the support heap.
    void* (*allocate)(size_t);
    void (*release)(void*);
    ContainerCompare compare;
};

}  // namespace

struct ContainerHandle {
    uint32_t magic;
    Header* header;
};

namespace {

// Null handle first, then the magic word.
int32_t Check(const ContainerHandle* handle)
{
    if (handle == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    return SysUtility_CheckHandle(handle, CONTAINER_MAGIC);
}

// Precondition: node->prev is already null, as Container_AddWithPriority leaves it. On an empty
// list the node becomes the last node as well.
void InsertFront(Header* h, Node* node)
{
    node->next = h->first;
    if (h->first != nullptr) {
        h->first->prev = node;
    } else {
        h->last = node;
    }
    h->first = node;
}

void InsertBack(Header* h, Node* node)
{
    node->prev = h->last;
    if (h->last != nullptr) {
        h->last->next = node;
    } else {
        h->first = node;
    }
    h->last = node;
}

// at must be a node of this list. When at is not first, its predecessor is relinked directly.
void InsertBefore(Header* h, Node* at, Node* node)
{
    if (at == h->first) {
        InsertFront(h, node);
        return;
    }
    node->prev = at->prev;
    node->next = at;
    at->prev->next = node;
    at->prev = node;
}

// With no cursor the node goes after the last one. Each add moves the cursor to the new node, so
// repeated adds append in call order until a find or read moves the cursor.
void InsertAfterCursor(Header* h, Node* node)
{
    if (h->first == nullptr) {
        h->first = node;
        h->last = node;
        return;
    }
    Node* at = h->cursor != nullptr ? h->cursor : h->last;
    node->prev = at;
    node->next = at->next;
    at->next = node;
    if (node->next != nullptr) {
        node->next->prev = node;
    } else {
        h->last = node;
    }
}

// The walk stops at the first node with a strictly greater priority, so equal priorities keep
// their arrival order. Example: with priorities 1, 3, 3, 5, a new 3 lands between the second 3 and
// the 5. kPriorityLast passes every node and goes to the back.
void InsertByPriority(Header* h, Node* node)
{
    Node* at = h->first;
    while (at != nullptr && at->priority <= node->priority) {
        at = at->next;
    }
    if (at == nullptr) {
        InsertBack(h, node);
    } else {
        InsertBefore(h, at, node);
    }
}

// When the count reaches zero all three pointers are cleared, so no released node stays reachable.
void FreeNode(Header* h, Node* node)
{
    h->release(node);
    h->count--;
    if (h->count == 0) {
        h->first = nullptr;
        h->last = nullptr;
        h->cursor = nullptr;
    }
}

// An empty list is a no-op. The cursor moves to the new first node.
void RemoveFront(Header* h)
{
    Node* node = h->first;
    if (node == nullptr) {
        return;
    }
    h->first = node->next;
    if (h->first != nullptr) {
        h->first->prev = nullptr;
    } else {
        h->last = nullptr;
    }
    h->cursor = h->first;
    FreeNode(h, node);
}

// Only called with a non-empty list: from RemoveAtCursor, when the cursor is the last node.
void RemoveBack(Header* h)
{
    Node* node = h->last;
    h->last = node->prev;
    if (h->last != nullptr) {
        h->last->next = nullptr;
    } else {
        h->first = nullptr;
    }
    h->cursor = h->last;
    FreeNode(h, node);
}

// With no cursor nothing is removed and no error is reported. Removing a middle node leaves the
// cursor on its successor.
void RemoveAtCursor(Header* h)
{
    Node* node = h->cursor;
    if (node == nullptr) {
        return;
    }
    if (node == h->first) {
        RemoveFront(h);
        return;
    }
    if (node == h->last) {
        RemoveBack(h);
        return;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    h->cursor = node->next;
    FreeNode(h, node);
}

// The tree-searched kind walks by the sign of compare from the cursor. An
// inconsistent compare could send it back and forth for ever, so the walk
// takes at most as many steps as there are nodes.
Node* WalkBySign(Header* h, const void* key)
{
    // The walk starts at the cursor, or at the first node when there is none.
    Node* node = h->cursor != nullptr ? h->cursor : h->first;
    for (int32_t steps = 0; node != nullptr && steps < h->count; ++steps) {
        int sign = h->compare(node->item, key);
        if (sign == 0) {
            return node;
        }
        // A positive sign means the item sorts after the key, so the walk steps back. Example:
        // with items 10, 20, 30, the cursor on 30 and key 20, compare gives a positive sign, the
        // walk steps to 20, gets zero and finds it on the second step.
        node = sign > 0 ? node->prev : node->next;
    }
    return nullptr;
}

}  // namespace

int32_t Container_Create(ContainerHandle** out, const ContainerParams* params)
{
    if (out == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    *out = nullptr;
    // The record holds a function pointer, so its size is the platform's.
    if (params == nullptr || params->size != sizeof(ContainerParams) || params->kind < 0 ||
        params->kind > CONTAINER_KIND_MAX) {
        return SYS_E_BAD_ARGUMENT;
    }
    ContainerHandle* handle = static_cast<ContainerHandle*>(SupportHeap_Calloc(1, sizeof(ContainerHandle)));
    Header* header = static_cast<Header*>(SupportHeap_Calloc(1, sizeof(Header)));
    // If either allocation fails, both are released. Calloc leaves cursor, first, last and count
    // at zero, which is an empty list.
    if (handle == nullptr || header == nullptr) {
        SupportHeap_Free(handle);
        SupportHeap_Free(header);
        return SYS_E_CONTAINER_NO_MEMORY;
    }
    header->bits = kKindBits[params->kind];
    header->allocate = SupportHeap_Malloc;
    header->release = SupportHeap_Free;
    header->compare = params->compare;
    handle->magic = CONTAINER_MAGIC;
    handle->header = header;
    *out = handle;
    return SYS_OK;
}

int32_t Container_Destroy(ContainerHandle** handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    int32_t rc = Check(*handle);
    if (rc != SYS_OK) {
        return rc;
    }
    // The caller's pointer is cleared before anything is freed. Remaining nodes are released one
    // by one with their items untouched, and the magic word is zeroed before the handle goes back
    // to the heap.
    ContainerHandle* h = *handle;
    *handle = nullptr;
    Header* header = h->header;
    while (header->first != nullptr) {
        RemoveFront(header);
    }
    SupportHeap_Free(header);
    h->magic = 0;
    SupportHeap_Free(h);
    return SYS_OK;
}

int32_t Container_Add(ContainerHandle* handle, void* item)
{
    return Container_AddWithPriority(handle, item, kPriorityLast);
}

int32_t Container_AddWithPriority(ContainerHandle* handle, void* item, uint32_t priority)
{
    int32_t rc = Check(handle);
    if (rc != SYS_OK) {
        return rc;
    }
    if (item == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    Header* h = handle->header;
    Node* node = static_cast<Node*>(h->allocate(sizeof(Node)));
    if (node == nullptr) {
        // An allocation failure returns -1 and leaves the list and cursor unchanged.
        return -1;
    }
    node->item = item;
    node->next = nullptr;
    node->prev = nullptr;
    node->priority = priority;
    switch (h->bits & kInsertMask) {
    case kInsertFront:
        InsertFront(h, node);
        break;
    case kInsertBack:
        InsertBack(h, node);
        break;
    case kInsertPriority:
        InsertByPriority(h, node);
        break;
    default:
        InsertAfterCursor(h, node);
        break;
    }
    // count rises only after the node is linked, and the new node becomes the cursor whatever the
    // insert rule.
    h->count++;
    h->cursor = node;
    return SYS_OK;
}

int32_t Container_Remove(ContainerHandle* handle)
{
    int32_t rc = Check(handle);
    if (rc != SYS_OK) {
        return rc;
    }
    Header* h = handle->header;
    // SYS_OK is returned even when the list or the cursor is empty and nothing was removed.
    if ((h->bits & kRemoveMask) == kRemoveFront) {
        RemoveFront(h);
    } else {
        RemoveAtCursor(h);
    }
    return SYS_OK;
}

int32_t Container_Find(ContainerHandle* handle, const void* key, void** item)
{
    int32_t rc = Check(handle);
    if (rc != SYS_OK) {
        return rc;
    }
    if (item == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    *item = nullptr;
    Header* h = handle->header;
    // Without a compare function no search is possible, so -1 is returned with *item already
    // cleared.
    if (h->compare == nullptr) {
        return -1;
    }
    Node* found = nullptr;
    if ((h->bits & kTreeSearched) != 0) {
        found = WalkBySign(h, key);
    } else {
        // A linear search from the front returns the first match. A miss leaves the cursor where
        // it was.
        for (Node* node = h->first; node != nullptr; node = node->next) {
            if (h->compare(node->item, key) == 0) {
                found = node;
                break;
            }
        }
    }
    if (found == nullptr) {
        return -1;
    }
    h->cursor = found;
    *item = found->item;
    return SYS_OK;
}

int32_t Container_GetCount(ContainerHandle* handle, int32_t* count)
{
    int32_t rc = Check(handle);
    if (rc != SYS_OK) {
        return rc;
    }
    if (count == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    *count = handle->header->count;
    return SYS_OK;
}

int32_t Container_GetAt(ContainerHandle* handle, int32_t position, void** item)
{
    int32_t rc = Check(handle);
    if (rc != SYS_OK) {
        return rc;
    }
    if (item == nullptr || position < 1) {
        return SYS_E_BAD_ARGUMENT;
    }
    *item = nullptr;
    Header* h = handle->header;
    // Positions are 1-based, and a position above count gives -1. Example: position 3 takes two
    // next steps from the first node.
    if ((h->bits & kTreeSearched) != 0 || position > h->count) {
        return -1;
    }
    Node* node = h->first;
    for (int32_t i = 1; i < position; ++i) {
        node = node->next;
    }
    h->cursor = node;
    *item = node->item;
    return SYS_OK;
}

int32_t Container_GetNext(ContainerHandle* handle, void** item)
{
    int32_t rc = Check(handle);
    if (rc != SYS_OK) {
        return rc;
    }
    if (item == nullptr) {
        return SYS_E_BAD_ARGUMENT;
    }
    *item = nullptr;
    Header* h = handle->header;
    if (h->cursor == nullptr) {
        return -1;
    }
    // The last node has no successor, so only a wrapping kind goes back to the first node. A
    // failed step leaves the cursor unchanged.
    Node* next = h->cursor->next;
    if (next == nullptr && (h->bits & kWrapNext) != 0) {
        next = h->first;
    }
    if (next == nullptr) {
        return -1;
    }
    h->cursor = next;
    *item = next->item;
    return SYS_OK;
}
