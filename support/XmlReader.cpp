// Schema-driven XML reader: builds a node tree from the caller's schema table,
// then fills records from expat's element and character events.
#include "XmlReader.h"

#include "Codec.h"
#include "SupportHeap.h"
#include "SysUtility.h"

#include <expat.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kDefaultNamespace[] = "urn:vellumark:calibration:clf-namespace:v1";
static_assert(sizeof(kDefaultNamespace) - 1 == 42, "the default namespace's length drives name handling");

// Create accepts only a parameter block whose version field equals this value.
const uint16_t kParamsVersion = 1;
// Starting size of the text buffer. EmptyText shrinks a grown buffer back to this size once the
// buffer is empty.
const size_t kTextInitial = 1024;
// Longest local name the reader can match. OnStart skips the lookup for longer names and reports
// them as unknown elements.
const size_t kNameMax = 31;
// Base64 text is decoded in pieces of this many characters. The number is a multiple of 4, so an
// unpadded piece decodes to exactly 45000 bytes.
const size_t kBase64Piece = 60000;
// Output room given to a non-final piece: its 45000 decoded bytes plus one. ConvertBase64 requires
// such a piece to yield exactly one byte less than this.
const size_t kBase64PieceRoom = 45001;
// Limit on child tables nested inside each other, counted in Builder::depth. A schema whose tables
// refer to each other in a cycle fails with XMLREADER_E_SCHEMA instead of recursing without end.
const int kMaxTableDepth = 32;

// ---------------------------------------------------------------------------
// Pools: zeroed items in blocks of 32, so item addresses never move.

const size_t kPoolBlock = 32;

// An item pool hands out fixed-size records. A buffer pool stores one heap pointer per item and
// frees each pointed-to buffer when it is cleared.
enum PoolKind { POOL_ITEMS = 1, POOL_BUFFERS = 2 };

// A growable array of fixed-size blocks. blocks holds blockCount pointers with room for
// blockCapacity, and count is the number of items handed out, addressed by 1-based position.
struct XmlPool {
    int kind;
    size_t itemSize;
    uint8_t** blocks;
    size_t blockCount;
    size_t blockCapacity;
    size_t count;
};

XmlPool* PoolCreate(int kind, size_t itemSize)
{
    XmlPool* pool = (XmlPool*)SupportHeap_Calloc(1, sizeof(XmlPool));
    if (pool == nullptr)
        return nullptr;
    pool->kind = kind;
    // The items of a buffer pool are the pointers to its buffers, so the caller's itemSize is
    // ignored.
    pool->itemSize = kind == POOL_BUFFERS ? sizeof(void*) : itemSize;
    return pool;
}

void* PoolItem(XmlPool* pool, size_t position)
{
    // Positions are 1-based, so 0 and anything past count give null. Example: position 33 becomes
    // index 32, which is item 0 of block 1.
    if (position == 0 || position > pool->count)
        return nullptr;
    size_t i = position - 1;
    return pool->blocks[i / kPoolBlock] + (i % kPoolBlock) * pool->itemSize;
}

// The next zeroed item, or null when memory runs out.
void* PoolTake(XmlPool* pool)
{
    // Every block is full, which is also true for a fresh pool with no blocks, so one more block
    // of 32 items is needed.
    if (pool->count == pool->blockCount * kPoolBlock) {
        if (pool->blockCount == pool->blockCapacity) {
            // The block-pointer array grows 32 pointers at a time. If the realloc fails, the old
            // array and count stay as they were.
            size_t capacity = pool->blockCapacity + kPoolBlock;
            uint8_t** blocks = (uint8_t**)SupportHeap_Realloc(pool->blocks, capacity * sizeof(uint8_t*));
            if (blocks == nullptr)
                return nullptr;
            pool->blocks = blocks;
            pool->blockCapacity = capacity;
        }
        uint8_t* block = (uint8_t*)SupportHeap_Calloc(kPoolBlock, pool->itemSize);
        if (block == nullptr)
            return nullptr;
        pool->blocks[pool->blockCount++] = block;
    }
    pool->count++;
    void* item = PoolItem(pool, pool->count);
    // Blocks are reused after PoolClear, so an item may still hold data from an earlier use and
    // must be zeroed here.
    memset(item, 0, pool->itemSize);
    return item;
}

// Kind 2: a zeroed buffer owned by the pool.
void* PoolBuffer(XmlPool* pool, size_t size)
{
    // The buffer's pointer goes into the pool's next slot so that PoolClear and PoolDestroy can
    // free the buffer later.
    void** slot = (void**)PoolTake(pool);
    if (slot == nullptr)
        return nullptr;
    *slot = SupportHeap_Calloc(1, size == 0 ? 1 : size);
    // When the buffer cannot be allocated, the slot is given back. This keeps the pool counting
    // only slots that hold a buffer.
    if (*slot == nullptr) {
        pool->count--;
        return nullptr;
    }
    return *slot;
}

// Forget every item but keep the blocks for the next use.
void PoolClear(XmlPool* pool)
{
    // Only a buffer pool owns memory beyond its blocks; an item pool just drops its count.
    if (pool->kind == POOL_BUFFERS) {
        for (size_t i = 1; i <= pool->count; i++)
            SupportHeap_Free(*(void**)PoolItem(pool, i));
    }
    pool->count = 0;
}

void PoolDestroy(XmlPool** pool)
{
    if (*pool == nullptr)
        return;
    // The buffers of a buffer pool are freed before the blocks that hold their pointers.
    PoolClear(*pool);
    for (size_t i = 0; i < (*pool)->blockCount; i++)
        SupportHeap_Free((*pool)->blocks[i]);
    SupportHeap_Free((*pool)->blocks);
    SupportHeap_Free(*pool);
    *pool = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

struct XmlSchemaNode {
    XmlSchemaNode* parent;
    XmlSchemaNode* firstChild;
    XmlSchemaNode* firstAttribute;
    XmlSchemaNode* nextSibling;
    uint32_t offset;  // summed through non-repeated records
    const XmlSchemaEntry* row;
    uint32_t flags;  // type may come from a child table's root row
    int inlineRecord;
    // Number of occurrences of this element under the current occurrence of its parent. For a
    // repeated element it is also the 1-based position of the current item in itemPool.
    // CloseChildren sets it back to 0 when the parent ends.
    uint32_t count;
    int64_t textStart;  // -1: none yet
    // Holds the items of a repeated element until its parent ends. It is created on the element's
    // first occurrence.
    XmlPool* itemPool;
    // The record that offset is measured from: the result record, the parent's base, or the
    // parent's current item when the parent repeats.
    uint8_t* base;
    // Ours: the size of the record the base points at, the item room a
    // repeated string leaves for its attributes, and the start tag.
    uint32_t baseSize;
    uint32_t attributeSizes;
    int64_t startPosition;
    int startLength;
};

namespace {

// One entry per open element; unknown elements keep a null node so that
// their end tags never close a known one.
struct OpenElement {
    // Null for an element the schema does not know.
    XmlSchemaNode* node;
    // The inactive state in force before this element opened; it is restored when the element
    // closes.
    bool inactive;
};

}  // namespace

struct XmlReaderHandle {
    // Equals XMLREADER_MAGIC while the handle is live; FreeReader zeroes it before freeing the
    // handle.
    uint32_t magic;
    XmlSchemaNode* root;
    // The element whose start was last matched and that is not yet closed. It is null before the
    // root opens.
    XmlSchemaNode* current;
    XML_Parser parser;
    // Character data gathered since the last start or end tag. It is kept NUL-terminated, with
    // textLength bytes used out of textCapacity.
    char* text;
    size_t textCapacity;
    size_t textLength;
    // The root record, allocated from bufferPool when the root element starts. It lives until
    // Reset or Destroy.
    uint8_t* result;
    XmlPool* nodePool;
    // Owns every byte-string buffer, every repeated-item array and the root record handed back to
    // the caller.
    XmlPool* bufferPool;
    XmlReaderErrorCallback callback;
    void* context;
    char nameSpace[128];
    // The one-character namespace separator passed to expat, kept NUL-terminated.
    char separator[2];
    // Ours.
    size_t prefixLength;
    // Set by Stop. After that every handler returns at once, and Parse reports failure until
    // Reset.
    bool stopped;
    // Stack of open elements, grown 64 entries at a time, so that each end tag, including that of
    // an unknown element, pops its own entry.
    OpenElement* open;
    size_t openCount;
    size_t openCapacity;
    // True while inside an ignored element or any element below one; no values are stored then.
    bool currentInactive;
    // Number of string values shortened to fit their field during the current parse.
    uint32_t cutTexts;
};

namespace {

// Each of these four helpers picks one field out of the packed row flags, using the masks from the
// header.
uint32_t RelOf(uint32_t flags)
{
    return flags & XML_REL_MASK;
}
uint32_t FormOf(uint32_t flags)
{
    return flags & XML_FORM_MASK;
}
uint32_t TypeOf(uint32_t flags)
{
    return flags & XML_TYPE_MASK;
}
uint32_t KindOf(uint32_t flags)
{
    return flags & XML_KIND_MASK;
}

// ---------------------------------------------------------------------------
// Building the node tree.

struct Builder {
    XmlReaderHandle* reader;
    // The current nesting of BuildTable calls, checked against kMaxTableDepth.
    int depth;
};

// Lists the types the reader can convert or hold; any other type makes a schema row invalid.
bool TypeKnown(uint32_t type)
{
    switch (type) {
    case XML_TYPE_INT32:
    case XML_TYPE_INT:
    case XML_TYPE_INT64:
    case XML_TYPE_BOOL:
    case XML_TYPE_BYTE:
    case XML_TYPE_BYTES:
    case XML_TYPE_DOUBLE:
    case XML_TYPE_STRING:
    case XML_TYPE_RECORD:
        return true;
    default:
        return false;
    }
}

// Bytes a converted value occupies from its offset (byte strings also use
// the 4 bytes before it).
uint64_t ValueSize(uint32_t type, uint32_t size)
{
    switch (type) {
    case XML_TYPE_INT64:
    case XML_TYPE_DOUBLE:
    case XML_TYPE_BYTES:
        // A byte string stores its pointer at the offset; its count goes in the 4 bytes before the
        // offset, which NodeWritesFit checks separately.
        return 8;
    case XML_TYPE_BYTE:
        return 1;
    case XML_TYPE_STRING:
    case XML_TYPE_RECORD:
        return size;
    default:
        return 4;
    }
}

// The values are widened to 64 bits so that offset plus length cannot wrap.
bool Fits(uint64_t offset, uint64_t length, uint64_t room)
{
    return offset + length <= room;
}

// Every write a row can make must land inside the record its base points at.
bool NodeWritesFit(const XmlSchemaNode* n)
{
    uint32_t type = TypeOf(n->flags);
    uint32_t kind = KindOf(n->flags);
    uint64_t off = n->offset;
    uint64_t room = n->baseSize;
    bool isRecord = type == XML_TYPE_RECORD;
    switch (kind) {
    case XML_KIND_IGNORED:
        return true;
    case XML_KIND_VALUE:
        // A byte string's count goes 4 bytes before its offset, so the offset must leave those
        // bytes inside the record.
        if (type == XML_TYPE_BYTES && off < 4)
            return false;
        return Fits(off, ValueSize(type, n->row->size), room);
    case XML_KIND_REPEATED:
        // Count and array pointer in the parent's record; the value at the
        // start of each item.
        if (off < 4 || !Fits(off, 8, room))
            return false;
        if (type == XML_TYPE_BYTES)
            return false;
        // Each item's value sits at the start of the item, so it must fit in the item's size. A
        // record instead fills the item with its children.
        return isRecord || ValueSize(type, n->row->size) <= n->row->size;
    case XML_KIND_EXTENT:
        return Fits(off, sizeof(XmlElementExtent), room);
    case XML_KIND_VALUE_EXTENT:
        // The extent occupies the 16 bytes before the value, because OnStart and StoreValue write
        // it at the offset minus 16.
        if (off < 16)
            return false;
        return Fits(off, ValueSize(type, n->row->size), room);
    default:
        return false;
    }
}

// Names must be unique among an element's children and among its attributes, compared exactly.
bool NameTaken(const XmlSchemaNode* first, const char* name)
{
    for (const XmlSchemaNode* n = first; n != nullptr; n = n->nextSibling)
        if (strcmp(n->row->name, name) == 0)
            return true;
    return false;
}

// Appends at the end of the list, so children and attributes keep the order of the schema rows.
void Append(XmlSchemaNode** first, XmlSchemaNode* node)
{
    while (*first != nullptr)
        first = &(*first)->nextSibling;
    *first = node;
}

// Where children of n put their values: a repeated record (and the root)
// starts a new base, any other record adds its own offset.
void FrameOf(const XmlSchemaNode* n, uint32_t* offset, uint32_t* size)
{
    // Example: a non-repeated record at offset 8 in the root record gives its children frame
    // offset 8, so a child row with offset 4 writes at byte 12 of the same base. A repeated record
    // gives 0, so the same child writes at byte 4 of each item.
    if (n->parent == nullptr) {
        *offset = 0;
        *size = n->row->size;
    } else if (KindOf(n->flags) == XML_KIND_REPEATED) {
        *offset = 0;
        *size = n->row->size;
    } else if (TypeOf(n->flags) == XML_TYPE_RECORD) {
        *offset = n->offset;
        *size = n->baseSize;
    } else {
        *offset = 0;
        *size = n->baseSize;
    }
}

// True when top is n itself or one of n's ancestors.
bool IsWithin(const XmlSchemaNode* n, const XmlSchemaNode* top)
{
    for (; n != nullptr; n = n->parent)
        if (n == top)
            return true;
    return false;
}

int32_t BuildTable(Builder* b, const XmlSchemaEntry* table, XmlSchemaNode* top);

int32_t CheckRow(const XmlSchemaEntry* row)
{
    // Signed: an open maximum (-1) needs an open minimum too.
    if (row->min > row->max)
        return XMLREADER_E_SCHEMA;
    // A row needs a name to be matched by and a nonzero size.
    if (row->name == nullptr || row->name[0] == 0 || row->size == 0)
        return XMLREADER_E_SCHEMA;
    return SYS_OK;
}

int32_t CheckFlags(uint32_t flags)
{
    uint32_t form = FormOf(flags);
    uint32_t type = TypeOf(flags);
    uint32_t kind = KindOf(flags);
    if (!TypeKnown(type))
        return XMLREADER_E_SCHEMA;
    // Hex and base64 forms are allowed only for byte strings; every other type is read as plain
    // text.
    if (form != XML_FORM_TEXT &&
        !((form == XML_FORM_HEX || form == XML_FORM_BASE64) && type == XML_TYPE_BYTES))
        return XMLREADER_E_SCHEMA;
    if (kind < XML_KIND_IGNORED || kind > XML_KIND_VALUE_EXTENT)
        return XMLREADER_E_SCHEMA;
    return SYS_OK;
}

// Nodes come zeroed from the pool, so links, offsets and counts start at zero. The flags are
// copied so that a child table's root row and MarkIgnored can change them without touching the
// caller's table.
XmlSchemaNode* NewNode(Builder* b, const XmlSchemaEntry* row)
{
    XmlSchemaNode* n = (XmlSchemaNode*)PoolTake(b->reader->nodePool);
    if (n == nullptr)
        return nullptr;
    n->row = row;
    n->flags = row->flags;
    n->textStart = -1;
    return n;
}

// top is the element that refers to this table (null for the main table).
int32_t BuildTable(Builder* b, const XmlSchemaEntry* table, XmlSchemaNode* top)
{
    // depth is not lowered on the error paths, because any error ends the whole build.
    if (++b->depth > kMaxTableDepth)
        return XMLREADER_E_SCHEMA;
    // Every table, the main one or a child table, must start with a root row.
    if (RelOf(table[0].flags) != XML_REL_ROOT)
        return XMLREADER_E_SCHEMA;
    XmlSchemaNode* previous = nullptr;
    // The caller's table must end with a row whose relation is END.
    for (const XmlSchemaEntry* row = table; RelOf(row->flags) != XML_REL_END; row++) {
        uint32_t rel = RelOf(row->flags);
        // An UP row without a name adds no node. It only moves previous one level up, and never
        // above the element the table belongs to or above the root.
        if (rel == XML_REL_UP && row->name == nullptr) {
            if (row->min > row->max)
                return XMLREADER_E_SCHEMA;
            if (previous == nullptr || previous == top || previous->parent == nullptr)
                return XMLREADER_E_SCHEMA;
            previous = previous->parent;
            continue;
        }
        int32_t rc = CheckRow(row);
        if (rc != SYS_OK)
            return rc;
        if (rel == XML_REL_ROOT) {
            if (row != table)
                return XMLREADER_E_SCHEMA;
            // In the main table, the root row becomes the root node, with its own record size as
            // its frame. In a child table, the root row only gives the referring element its type,
            // so that element keeps its own kind and form.
            if (top == nullptr) {
                rc = CheckFlags(row->flags);
                if (rc != SYS_OK)
                    return rc;
                XmlSchemaNode* n = NewNode(b, row);
                if (n == nullptr)
                    return SYS_E_NO_MEMORY;
                n->baseSize = row->size;
                b->reader->root = n;
                previous = n;
            } else {
                // Example: a referring row of kind REPEATED whose child table's root row has type
                // RECORD becomes a repeated record, whose items hold the child rows.
                top->flags = (top->flags & ~XML_TYPE_MASK) | TypeOf(row->flags);
                if (TypeOf(row->flags) == XML_TYPE_RECORD)
                    top->inlineRecord = 1;
                rc = CheckFlags(top->flags);
                if (rc != SYS_OK)
                    return rc;
                // Rows that follow a child table's root row attach below the referring element.
                previous = top;
            }
            continue;
        }
        // Every row after the first needs a previous node to attach to.
        if (previous == nullptr)
            return XMLREADER_E_SCHEMA;
        rc = CheckFlags(row->flags);
        if (rc != SYS_OK)
            return rc;

        // An attribute hangs on the previous element and may hold only a plain value.
        if (rel == XML_REL_ATTRIBUTE) {
            uint32_t kind = KindOf(row->flags);
            if (kind != XML_KIND_IGNORED && kind != XML_KIND_VALUE)
                return XMLREADER_E_SCHEMA;
            if (TypeOf(row->flags) == XML_TYPE_RECORD)
                return XMLREADER_E_SCHEMA;
            if (NameTaken(previous->firstAttribute, row->name))
                return XMLREADER_E_SCHEMA;
            XmlSchemaNode* a = NewNode(b, row);
            if (a == nullptr)
                return SYS_E_NO_MEMORY;
            a->parent = previous;
            // An attribute shares its element's item when that repeats.
            if (KindOf(previous->flags) == XML_KIND_REPEATED) {
                // Offsets then count from the item start, and attributeSizes grows so that the
                // item's string text knows how much room is left.
                a->offset = row->offset;
                a->baseSize = previous->row->size;
                previous->attributeSizes += row->size;
            } else if (previous->parent == nullptr) {
                a->offset = row->offset;
                a->baseSize = previous->row->size;
            } else if (TypeOf(previous->flags) == XML_TYPE_RECORD) {
                // Inside a non-repeated record, offsets add up, so the sum is checked for 32-bit
                // overflow.
                if ((uint64_t)previous->offset + row->offset > UINT32_MAX)
                    return XMLREADER_E_SCHEMA;
                a->offset = previous->offset + row->offset;
                a->baseSize = previous->baseSize;
            } else {
                a->offset = row->offset;
                a->baseSize = previous->baseSize;
            }
            if (!NodeWritesFit(a))
                return XMLREADER_E_SCHEMA;
            Append(&previous->firstAttribute, a);
            continue;
        }

        XmlSchemaNode* parent = nullptr;
        // CHILD goes below the previous node, SIBLING beside it, and UP beside its parent.
        if (rel == XML_REL_CHILD)
            parent = previous;
        else if (rel == XML_REL_SIBLING)
            parent = previous->parent;
        else if (rel == XML_REL_UP)
            parent = previous->parent != nullptr ? previous->parent->parent : nullptr;
        else
            return XMLREADER_E_SCHEMA;
        // A row may not climb out of the element its table belongs to.
        if (parent == nullptr || (top != nullptr && !IsWithin(parent, top)))
            return XMLREADER_E_SCHEMA;
        if (NameTaken(parent->firstChild, row->name))
            return XMLREADER_E_SCHEMA;
        XmlSchemaNode* n = NewNode(b, row);
        if (n == nullptr)
            return SYS_E_NO_MEMORY;
        n->parent = parent;
        uint32_t frameOffset = 0;
        uint32_t frameSize = 0;
        FrameOf(parent, &frameOffset, &frameSize);
        if ((uint64_t)frameOffset + row->offset > UINT32_MAX)
            return XMLREADER_E_SCHEMA;
        n->offset = frameOffset + row->offset;
        n->baseSize = frameSize;
        Append(&parent->firstChild, n);
        // The child table is built before the size check, because its root row may change this
        // node's type and with it the value size.
        if (row->child != nullptr) {
            rc = BuildTable(b, row->child, n);
            if (rc != SYS_OK)
                return rc;
        }
        if (!NodeWritesFit(n))
            return XMLREADER_E_SCHEMA;
        previous = n;
    }
    b->depth--;
    return SYS_OK;
}

// Children's writes were checked against the frame known when they were
// made; a repeated string's room must also hold its attributes.
bool CheckStringRooms(const XmlSchemaNode* n)
{
    for (; n != nullptr; n = n->nextSibling) {
        // A repeated string needs at least one byte of its item left after its attributes, for the
        // NUL that ends the text.
        if (KindOf(n->flags) == XML_KIND_REPEATED && TypeOf(n->flags) == XML_TYPE_STRING &&
            n->attributeSizes >= n->row->size)
            return false;
        if (!CheckStringRooms(n->firstChild))
            return false;
    }
    return true;
}

void IgnoreNode(XmlSchemaNode* n)
{
    // The element and its direct attributes become IGNORED. Deeper elements keep their kind but
    // are skipped while parsing, because they open inside an inactive element.
    n->flags = (n->flags & ~XML_KIND_MASK) | XML_KIND_IGNORED;
    for (XmlSchemaNode* a = n->firstAttribute; a != nullptr; a = a->nextSibling)
        a->flags = (a->flags & ~XML_KIND_MASK) | XML_KIND_IGNORED;
}

// The path names one element from the root down ("Root/Child/Leaf"); that
// element is ignored with its attributes, the elements leading to it are not.
void MarkIgnored(XmlReaderHandle* r, const char* path)
{
    XmlSchemaNode* found = nullptr;
    bool atRoot = true;
    // Segments are separated by one or more slashes, and an empty final segment ends the walk, so
    // "A//B/" names B under A. Any segment that is not found leaves every node as it was.
    while (*path != 0) {
        while (*path == '/')
            path++;
        const char* end = strchr(path, '/');
        size_t len = end != nullptr ? (size_t)(end - path) : strlen(path);
        if (len == 0)
            break;
        // The first segment is matched against the root, and each later one against the children
        // of the previous match.
        XmlSchemaNode* first = atRoot ? r->root : found->firstChild;
        found = nullptr;
        for (XmlSchemaNode* c = first; c != nullptr; c = c->nextSibling)
            if (strlen(c->row->name) == len && strncmp(c->row->name, path, len) == 0)
                found = c;
        if (found == nullptr)
            return;
        atRoot = false;
        path += len;
    }
    if (found != nullptr)
        IgnoreNode(found);
}

// ---------------------------------------------------------------------------
// Event handling.

void Report(XmlReaderHandle* r, int32_t code, const char* name)
{
    if (r->callback != nullptr)
        r->callback(r->context, code, name);
}

void Stop(XmlReaderHandle* r)
{
    if (r->stopped)
        return;
    r->stopped = true;
    // A resumable stop suspends expat, and Parse reports that as XMLREADER_E_PARSE.
    XML_StopParser(r->parser, XML_TRUE);
}

void Fail(XmlReaderHandle* r, int32_t code, const char* name)
{
    Report(r, code, name);
    Stop(r);
}

bool EmptyText(XmlReaderHandle* r)
{
    // Called at every start and end tag, so the buffer holds only the text since the last tag. A
    // buffer that grew for a long text is swapped back to the starting size once it is empty. If
    // that allocation fails, the caller stops the parse.
    if (r->textLength == 0 && r->textCapacity > kTextInitial) {
        char* fresh = (char*)SupportHeap_Calloc(1, kTextInitial);
        if (fresh == nullptr)
            return false;
        SupportHeap_Free(r->text);
        r->text = fresh;
        r->textCapacity = kTextInitial;
        return true;
    }
    // Only the used part can hold anything.
    memset(r->text, 0, r->textLength + 1 < r->textCapacity ? r->textLength + 1 : r->textCapacity);
    r->textLength = 0;
    return true;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Decimal text as atoi reads it, clamped instead of overflowing.
int64_t ParseInteger(const char* text, size_t length, int64_t low, int64_t high)
{
    size_t i = 0;
    while (i < length && IsSpace(text[i]))
        i++;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    // limit is the largest magnitude allowed. For INT32_MIN it is 2147483648, one more than
    // INT32_MAX.
    uint64_t limit = negative ? (uint64_t)(-(low + 1)) + 1 : (uint64_t)high;
    uint64_t value = 0;
    // Parsing stops at the first non-digit, so "12ab" gives 12 and text with no digits gives 0.
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
        uint64_t digit = (uint64_t)(text[i] - '0');
        // Tests whether value*10+digit would exceed limit, without overflowing. On overflow the
        // value stays at the limit; with high INT32_MAX, "99999999999" gives 2147483647.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (negative)
        return value == 0 ? 0 : -(int64_t)(value - 1) - 1;
    return (int64_t)value;
}

// The GUI may switch LC_NUMERIC to a comma locale; files always use a point.
locale_t CLocale()
{
    // The locale is created once, on the first call. newlocale may return (locale_t)0, which
    // Convert checks before falling back to strtod.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return locale;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void PutBytes(uint8_t* target, uint32_t count, uint8_t* bytes)
{
    // A byte array is stored as its count in the 4 bytes before target and its pointer at target.
    // Repeated items use the same layout.
    memcpy(target - 4, &count, sizeof count);
    memcpy(target, &bytes, sizeof bytes);
}

void ConvertHex(XmlReaderHandle* r, const XmlSchemaNode* n, uint8_t* target, const char* text, size_t length)
{
    // A trailing odd character is reported and then dropped. Example: "0aFf1" stores the two bytes
    // 0x0a and 0xff.
    if (length % 2 != 0) {
        Report(r, XML_CB_HEX_ODD, n->row->name);
        length--;
    }
    // length may be 0 for empty text. PoolBuffer still returns a 1-byte buffer, so the stored
    // pointer is not null.
    uint8_t* bytes = (uint8_t*)PoolBuffer(r->bufferPool, length / 2);
    if (bytes == nullptr) {
        Fail(r, XML_CB_NO_MEMORY, n->row->name);
        return;
    }
    for (size_t i = 0; i < length; i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        // A bad digit stops the parse and leaves the target field as it was.
        if (high < 0 || low < 0) {
            Fail(r, XML_CB_HEX_BAD, n->row->name);
            return;
        }
        bytes[i / 2] = (uint8_t)(high << 4 | low);
    }
    PutBytes(target, (uint32_t)(length / 2), bytes);
}

void ConvertBase64(XmlReaderHandle* r, const XmlSchemaNode* n, uint8_t* target, const char* text,
                   size_t length)
{
    // Characters past the last multiple of 4 are reported and then dropped.
    if (length % 4 != 0)
        Report(r, XML_CB_BASE64_LENGTH, n->row->name);
    size_t usable = length / 4 * 4;
    // Allows three bytes for every four characters, plus one more byte of room.
    uint8_t* bytes = (uint8_t*)PoolBuffer(r->bufferPool, usable / 4 * 3 + 1);
    if (bytes == nullptr) {
        Fail(r, XML_CB_NO_MEMORY, n->row->name);
        return;
    }
    size_t pieceRoom = usable < kBase64Piece ? usable : kBase64Piece;
    // Each piece is copied into a NUL-terminated buffer, because the decoder takes a string.
    char* piece = (char*)SupportHeap_Malloc(pieceRoom + 1);
    if (piece == nullptr) {
        Fail(r, XML_CB_NO_MEMORY, n->row->name);
        return;
    }
    size_t decoded = 0;
    for (size_t at = 0; at < usable; at += kBase64Piece) {
        // Example: 80000 characters decode as one 60000-character piece, which must give 45000
        // bytes, followed by a final 20000-character piece with room 15001.
        size_t chars = usable - at < kBase64Piece ? usable - at : kBase64Piece;
        bool last = at + chars == usable;
        memcpy(piece, text + at, chars);
        piece[chars] = 0;
        size_t room = last ? chars / 4 * 3 + 1 : kBase64PieceRoom;
        int32_t got = Codec_Base64Decode(piece, bytes + decoded, room);
        // Padding may only end the whole text, not a piece of it.
        if (got < 0 || (!last && (size_t)got != kBase64PieceRoom - 1)) {
            SupportHeap_Free(piece);
            Fail(r, XML_CB_BASE64_BAD, n->row->name);
            return;
        }
        decoded += (size_t)got;
    }
    SupportHeap_Free(piece);
    PutBytes(target, (uint32_t)decoded, bytes);
}

// text[length] is a NUL. room is the string field's room (repeated strings
// leave space for their attributes).
void Convert(XmlReaderHandle* r, const XmlSchemaNode* n, uint8_t* target, const char* text, size_t length,
             uint32_t room)
{
    uint32_t type = TypeOf(n->flags);
    if (type == XML_TYPE_BYTES) {
        if (FormOf(n->flags) == XML_FORM_HEX)
            ConvertHex(r, n, target, text, length);
        else if (FormOf(n->flags) == XML_FORM_BASE64)
            ConvertBase64(r, n, target, text, length);
        return;
    }
    switch (type) {
    case XML_TYPE_INT32:
    case XML_TYPE_INT: {
        // INT32 and INT are both stored as 32-bit values, clamped to that range.
        int32_t v = (int32_t)ParseInteger(text, length, INT32_MIN, INT32_MAX);
        memcpy(target, &v, sizeof v);
        break;
    }
    case XML_TYPE_INT64: {
        int64_t v = ParseInteger(text, length, INT64_MIN, INT64_MAX);
        memcpy(target, &v, sizeof v);
        break;
    }
    case XML_TYPE_BOOL: {
        // Only exactly "true" or "1" gives 1; "True", " 1" and "yes" all give 0.
        int32_t v = (length == 4 && memcmp(text, "true", 4) == 0) || (length == 1 && text[0] == '1');
        memcpy(target, &v, sizeof v);
        break;
    }
    case XML_TYPE_BYTE: {
        // atoi, then the low 8 bits: 300 is stored as 44.
        uint32_t v = (uint32_t)(int32_t)ParseInteger(text, length, INT32_MIN, INT32_MAX);
        *target = (uint8_t)v;
        break;
    }
    case XML_TYPE_DOUBLE: {
        // strtod relies on the NUL that the caller guarantees after the text. Text it cannot parse
        // gives 0.
        double v = CLocale() != (locale_t)0 ? strtod_l(text, nullptr, CLocale()) : strtod(text, nullptr);
        memcpy(target, &v, sizeof v);
        break;
    }
    case XML_TYPE_STRING: {
        // The whole room is zeroed, so a shorter text leaves no bytes of an earlier value and the
        // field always ends with a NUL.
        memset(target, 0, room);
        // Example: with room 8, the 11-character text "calibration" is stored as "calibra", and
        // the cut-text count goes up by one.
        size_t copy = length < room - 1 ? length : room - 1;
        memcpy(target, text, copy);
        // The cut field looks like a shorter, valid text; callers ask.
        if (copy < length)
            r->cutTexts++;
        break;
    }
    default:
        break;
    }
}

uint8_t* CurrentItem(XmlSchemaNode* n)
{
    // Returns the item of the element's current occurrence, at position count in its item pool.
    return (uint8_t*)PoolItem(n->itemPool, n->count);
}

void WriteExtentStart(XmlSchemaNode* n, uint8_t* at)
{
    XmlElementExtent e;
    memset(&e, 0, sizeof e);
    e.started = 1;
    e.startTagLength = (uint8_t)n->startLength;
    e.position = (uint32_t)n->startPosition;
    memcpy(at, &e, sizeof e);
}

void WriteExtentEnd(XmlSchemaNode* n, uint8_t* at, int64_t endPosition, int endLength)
{
    XmlElementExtent e;
    memcpy(&e, at, sizeof e);
    e.endTagLength = (uint8_t)endLength;
    // An empty element's end event sits at its start tag: no content.
    int64_t content = endPosition - n->startLength - n->startPosition;
    // Example: a start tag at byte 10 that is 6 bytes long and an end tag at byte 20 give a
    // content length of 4.
    e.contentLength = content > 0 ? (uint32_t)content : 0;
    memcpy(at, &e, sizeof e);
}

void StoreAttributes(XmlReaderHandle* r, XmlSchemaNode* n, const XML_Char** attributes)
{
    // A repeated element's attributes go into its current item; those of other elements go into
    // their base.
    uint8_t* base = KindOf(n->flags) == XML_KIND_REPEATED && n->parent != nullptr ? CurrentItem(n) : n->base;
    // attributes is expat's NULL-terminated array of name and value pairs. Names not in the schema
    // are skipped, and ignored attributes are matched but not converted.
    for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr && !r->stopped; i += 2) {
        for (XmlSchemaNode* a = n->firstAttribute; a != nullptr; a = a->nextSibling) {
            if (strcmp(a->row->name, attributes[i]) != 0)
                continue;
            if (KindOf(a->flags) == XML_KIND_VALUE)
                Convert(r, a, base + a->offset, attributes[i + 1], strlen(attributes[i + 1]), a->row->size);
            break;
        }
    }
}

bool PushOpen(XmlReaderHandle* r, XmlSchemaNode* node, bool inactive)
{
    if (r->openCount == r->openCapacity) {
        size_t capacity = r->openCapacity + 64;
        OpenElement* open = (OpenElement*)SupportHeap_Realloc(r->open, capacity * sizeof(OpenElement));
        if (open == nullptr)
            return false;
        r->open = open;
        r->openCapacity = capacity;
    }
    r->open[r->openCount].node = node;
    r->open[r->openCount].inactive = inactive;
    r->openCount++;
    return true;
}

// The element's name with our namespace part dropped, as a pointer into the
// reported name and a length.
void LocalName(const XmlReaderHandle* r, const char* name, const char** local, size_t* length)
{
    // A name no longer than the namespace prefix cannot carry the namespace, so it is used whole.
    size_t full = strlen(name);
    if (full <= r->prefixLength) {
        *local = name;
        *length = full;
        return;
    }
    const char* first = strchr(name, r->separator[0]);
    // With triplets on, expat reports a prefixed name as uri, local name and prefix, joined by the
    // separator. A second separator therefore marks a prefix to cut. Example with nameSpace "uri":
    // "uri|Leaf|p" yields "Leaf".
    bool twice = first != nullptr && strchr(first + 1, r->separator[0]) != nullptr;
    *local = name + r->prefixLength;
    const char* cut = twice ? strchr(*local, r->separator[0]) : nullptr;
    *length = cut != nullptr ? (size_t)(cut - *local) : strlen(*local);
}

XmlSchemaNode* FindChild(XmlSchemaNode* first, const char* name, size_t length)
{
    // name is not NUL-terminated at length, so the check on the schema name's byte at length
    // requires that name to end exactly there.
    for (XmlSchemaNode* c = first; c != nullptr; c = c->nextSibling)
        if (strncmp(c->row->name, name, length) == 0 && c->row->name[length] == 0)
            return c;
    return nullptr;
}

void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    XmlReaderHandle* r = (XmlReaderHandle*)userData;
    if (r->stopped)
        return;
    // Text before a child's start tag is dropped here, so an element with children gets only the
    // text after its last child as its value.
    if (!EmptyText(r)) {
        Fail(r, XML_CB_NO_MEMORY, name);
        return;
    }
    const char* local = nullptr;
    size_t length = 0;
    LocalName(r, name, &local, &length);
    char shortName[kNameMax + 1];
    const char* shownName = name;
    XmlSchemaNode* node = nullptr;
    // Longer names cannot be any of ours.
    if (length <= kNameMax) {
        memcpy(shortName, local, length);
        shortName[length] = 0;
        shownName = shortName;
        if (r->current == nullptr)
            node = FindChild(r->root, shortName, length);
        else
            node = FindChild(r->current->firstChild, shortName, length);
    }
    // An unknown element gets a null entry and current stays as it was. Elements inside an unknown
    // one are therefore matched against the same known parent.
    if (node == nullptr) {
        if (!PushOpen(r, nullptr, false)) {
            Fail(r, XML_CB_NO_MEMORY, shownName);
            return;
        }
        Report(r, XML_CB_UNKNOWN_ELEMENT, shownName);
        return;
    }

    XmlSchemaNode* parent = r->current;
    // An element is inactive when its kind is IGNORED or when it opens inside an inactive element.
    bool inactive = KindOf(node->flags) == XML_KIND_IGNORED || (parent != nullptr && r->currentInactive);
    // The entry saves the state from before this element, so that OnEnd can restore it.
    if (!PushOpen(r, node, r->currentInactive)) {
        Fail(r, XML_CB_NO_MEMORY, shownName);
        return;
    }
    int64_t position = XML_GetCurrentByteIndex(r->parser);
    int tagLength = XML_GetCurrentByteCount(r->parser);
    // Each start of the root allocates a fresh record, and result points at the latest one.
    if (node == r->root) {
        uint8_t* record = (uint8_t*)PoolBuffer(r->bufferPool, node->row->size);
        if (record == nullptr) {
            Fail(r, XML_CB_NO_MEMORY, shownName);
            return;
        }
        r->result = record;
    }
    r->current = node;
    r->currentInactive = inactive;
    // A parent whose first content is a child gets the start of its text span here.
    if (parent != nullptr && parent->textStart < 0)
        parent->textStart = position;
    // An inactive element keeps current and the open stack in step, but it writes nothing and is
    // not counted.
    if (inactive)
        return;
    // A repeated element takes a fresh zeroed item for each occurrence. The root, even if
    // repeated, writes straight into the result record.
    if (KindOf(node->flags) == XML_KIND_REPEATED && parent != nullptr) {
        if (node->itemPool == nullptr)
            node->itemPool = PoolCreate(POOL_ITEMS, node->row->size);
        if (node->itemPool == nullptr || PoolTake(node->itemPool) == nullptr) {
            Fail(r, XML_CB_NO_MEMORY, shownName);
            return;
        }
    }
    if (parent == nullptr)
        node->base = r->result;
    else if (KindOf(parent->flags) == XML_KIND_REPEATED && parent->parent != nullptr)
        node->base = CurrentItem(parent);
    else
        node->base = parent->base;
    // After this increment, count equals the new item's position, which CurrentItem relies on.
    node->count++;
    node->startPosition = position;
    node->startLength = tagLength;
    // Attribute storage needs the base and count already set for this occurrence.
    StoreAttributes(r, node, attributes);
    if (r->stopped)
        return;
    uint32_t kind = KindOf(node->flags);
    // A value extent lives in the 16 bytes before the value, as NodeWritesFit requires.
    if (kind == XML_KIND_EXTENT)
        WriteExtentStart(node, node->base + node->offset);
    else if (kind == XML_KIND_VALUE_EXTENT)
        WriteExtentStart(node, node->base + node->offset - 16);
}

void XMLCALL OnText(void* userData, const XML_Char* data, int length)
{
    XmlReaderHandle* r = (XmlReaderHandle*)userData;
    if (r->stopped || length <= 0)
        return;
    size_t chunk = (size_t)length;
    // One byte stays free for the NUL the conversions need.
    if (r->textLength + chunk + 1 > r->textCapacity) {
        // Example: 1000 bytes held in a 1024-byte buffer plus a 100-byte chunk need 1101 bytes, so
        // the capacity grows by 1024 to 2048. A chunk larger than 1024 bytes grows it by the
        // chunk's own length.
        size_t capacity = r->textCapacity + (chunk > kTextInitial ? chunk : kTextInitial);
        // A fresh zeroed buffer is used instead of realloc. If it cannot be allocated, the old
        // text stays intact and the parse stops.
        char* grown = (char*)SupportHeap_Calloc(1, capacity);
        if (grown == nullptr) {
            Fail(r, XML_CB_NO_MEMORY, r->current != nullptr ? r->current->row->name : "");
            return;
        }
        memcpy(grown, r->text, r->textLength);
        SupportHeap_Free(r->text);
        r->text = grown;
        r->textCapacity = capacity;
    }
    memcpy(r->text + r->textLength, data, chunk);
    r->textLength += chunk;
    r->text[r->textLength] = 0;
    // textStart records the input byte index of the element's first text, from which StoreValue
    // measures the text span.
    if (r->current != nullptr && r->current->textStart < 0)
        r->current->textStart = XML_GetCurrentByteIndex(r->parser);
}

void StoreValue(XmlReaderHandle* r, XmlSchemaNode* n, int64_t endPosition, int endLength)
{
    uint32_t kind = KindOf(n->flags);
    uint32_t type = TypeOf(n->flags);
    // The span runs in input bytes from the first text to the end tag. It is clamped to the bytes
    // actually held, which can be fewer when entities decode to fewer bytes.
    int64_t span = n->textStart >= 0 ? endPosition - n->textStart : 0;
    size_t length = span > 0 ? (size_t)span : 0;
    if (length > r->textLength)
        length = r->textLength;
    // The byte after the text is set to NUL for the conversions and put back afterwards.
    char saved = r->text[length];
    r->text[length] = 0;
    // A record has no text value of its own.
    bool hasText = type != XML_TYPE_RECORD;
    if (kind == XML_KIND_VALUE && hasText)
        Convert(r, n, n->base + n->offset, r->text, length, n->row->size);
    else if (kind == XML_KIND_REPEATED && hasText && n->parent != nullptr)
        Convert(r, n, CurrentItem(n), r->text, length, n->row->size - n->attributeSizes);
    else if (kind == XML_KIND_EXTENT)
        WriteExtentEnd(n, n->base + n->offset, endPosition, endLength);
    else if (kind == XML_KIND_VALUE_EXTENT) {
        if (hasText)
            Convert(r, n, n->base + n->offset, r->text, length, n->row->size);
        WriteExtentEnd(n, n->base + n->offset - 16, endPosition, endLength);
    }
    r->text[length] = saved;
}

// At the parent's end: occurrence bounds, and repeated items into one array.
void CloseChildren(XmlReaderHandle* r, XmlSchemaNode* n)
{
    for (XmlSchemaNode* c = n->firstChild; c != nullptr; c = c->nextSibling) {
        if (KindOf(c->flags) == XML_KIND_IGNORED)
            continue;
        // A bound of -1 means no limit on that side. Example: with min 1 and max 3, a parent that
        // closes with 0 or 4 of this child fails the parse.
        if (c->row->min != -1 && (int64_t)c->count < c->row->min) {
            Fail(r, XML_CB_TOO_FEW, c->row->name);
            return;
        }
        if (c->row->max != -1 && (int64_t)c->count > c->row->max) {
            Fail(r, XML_CB_TOO_MANY, c->row->name);
            return;
        }
        if (c->count == 0)
            continue;
        // The items of a repeated child are copied in order into one array from bufferPool. The
        // child's field then gets the count and the pointer, and the item pool is cleared for the
        // parent's next occurrence.
        if (KindOf(c->flags) == XML_KIND_REPEATED) {
            size_t size = c->row->size;
            uint8_t* array = (uint8_t*)PoolBuffer(r->bufferPool, (size_t)c->count * size);
            if (array == nullptr) {
                Fail(r, XML_CB_NO_MEMORY, c->row->name);
                return;
            }
            for (uint32_t i = 1; i <= c->count; i++)
                memcpy(array + (size_t)(i - 1) * size, PoolItem(c->itemPool, i), size);
            PutBytes(c->base + c->offset, c->count, array);
            PoolClear(c->itemPool);
        }
        // Counting starts again for the next occurrence of this parent.
        c->count = 0;
    }
}

void XMLCALL OnEnd(void* userData, const XML_Char* name)
{
    XmlReaderHandle* r = (XmlReaderHandle*)userData;
    if (r->stopped || r->openCount == 0)
        return;
    OpenElement entry = r->open[--r->openCount];
    // An unknown element only pops its null entry and leaves current unchanged.
    if (entry.node == nullptr)
        return;
    XmlSchemaNode* n = entry.node;
    // currentInactive still describes this element, while entry.inactive describes its parent.
    bool inactive = r->currentInactive;
    if (!inactive) {
        StoreValue(r, n, XML_GetCurrentByteIndex(r->parser), XML_GetCurrentByteCount(r->parser));
        if (r->stopped)
            return;
    }
    // Cleared even for inactive elements, so the next occurrence measures its text afresh.
    n->textStart = -1;
    if (!inactive) {
        CloseChildren(r, n);
        if (r->stopped)
            return;
    }
    r->current = n->parent;
    r->currentInactive = entry.inactive;
    if (!EmptyText(r))
        Fail(r, XML_CB_NO_MEMORY, name);
}

int32_t MakeParser(XmlReaderHandle* r)
{
    // expat's own blocks come from the library's heap too, so a failing heap
    // reaches the parser and one free path serves every block.
    const SupportHeapHooks* heap = SupportHeap_Hooks();
    XML_Memory_Handling_Suite suite = {heap->malloc, heap->realloc, heap->free};
    // With a separator, expat reports namespaced names as the uri, the separator and the local
    // name. Triplets add the prefix, which LocalName cuts off.
    r->parser = XML_ParserCreate_MM("UTF-8", &suite, r->separator);
    if (r->parser == nullptr)
        return XMLREADER_E_PARSER_CREATE;
    XML_SetReturnNSTriplet(r->parser, 1);
    XML_SetUserData(r->parser, r);
    XML_SetElementHandler(r->parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(r->parser, OnText);
    return SYS_OK;
}

void ResetNodes(XmlReaderHandle* r)
{
    // Clears the per-parse state in every node but keeps the tree. Item pools are freed and made
    // again on the next repeated occurrence.
    for (size_t i = 1; i <= r->nodePool->count; i++) {
        XmlSchemaNode* n = (XmlSchemaNode*)PoolItem(r->nodePool, i);
        n->count = 0;
        n->textStart = -1;
        n->base = nullptr;
        PoolDestroy(&n->itemPool);
    }
}

void FreeReader(XmlReaderHandle* r)
{
    if (r->parser != nullptr)
        XML_ParserFree(r->parser);
    // Item pools hang off the nodes, so they are freed before the node pool.
    if (r->nodePool != nullptr)
        ResetNodes(r);
    PoolDestroy(&r->nodePool);
    PoolDestroy(&r->bufferPool);
    SupportHeap_Free(r->text);
    SupportHeap_Free(r->open);
    r->magic = 0;
    SupportHeap_Free(r);
}

int32_t CheckReader(const XmlReaderHandle* r)
{
    if (r == nullptr)
        return SYS_E_BAD_ARGUMENT;
    // A handle whose parser Reset could not make again is refused here until it is destroyed.
    if (r->magic != XMLREADER_MAGIC || r->root == nullptr || r->parser == nullptr)
        return SYS_E_BAD_HANDLE;
    return SYS_OK;
}

int32_t MapExpatError(enum XML_Error e)
{
    switch (e) {
    case XML_ERROR_NO_MEMORY:
        return SYS_E_NO_MEMORY;
    case XML_ERROR_SYNTAX:
        return XMLREADER_E_SYNTAX;
    case XML_ERROR_NO_ELEMENTS:
        return XMLREADER_E_NO_ELEMENTS;
    case XML_ERROR_INVALID_TOKEN:
        return XMLREADER_E_INVALID_TOKEN;
    case XML_ERROR_UNCLOSED_TOKEN:
        return XMLREADER_E_UNCLOSED_TOKEN;
    case XML_ERROR_TAG_MISMATCH:
        return XMLREADER_E_TAG_MISMATCH;
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
        return XMLREADER_E_DUPLICATE_ATTRIBUTE;
    // Expat codes with no reader code of their own map to XMLREADER_E_PARSE.
    default:
        return XMLREADER_E_PARSE;
    }
}

}  // namespace

extern "C" int32_t XmlReader_Create(XmlReaderHandle** out, const XmlReaderParams* params)
{
    if (out == nullptr || params == nullptr || params->size != sizeof(XmlReaderParams) ||
        params->schema == nullptr)
        return SYS_E_BAD_ARGUMENT;
    // A parameter block of another version, or one with a reserved field above zero, is refused.
    if (params->version != kParamsVersion || params->reserved > 0)
        return SYS_E_BAD_PARAMS;
    XmlReaderHandle* r = (XmlReaderHandle*)SupportHeap_Calloc(1, sizeof(XmlReaderHandle));
    if (r == nullptr)
        return SYS_E_NO_MEMORY;
    r->magic = XMLREADER_MAGIC;
    r->callback = params->callback;
    r->context = params->context;
    r->nodePool = PoolCreate(POOL_ITEMS, sizeof(XmlSchemaNode));
    r->bufferPool = PoolCreate(POOL_BUFFERS, 0);
    if (r->nodePool == nullptr || r->bufferPool == nullptr) {
        FreeReader(r);
        return SYS_E_NO_MEMORY;
    }
    Builder builder = {r, 0};
    // The whole tree is built first. String rooms are checked afterwards, once every attribute has
    // added its size.
    int32_t rc = BuildTable(&builder, params->schema, nullptr);
    if (rc == SYS_OK && !CheckStringRooms(r->root))
        rc = XMLREADER_E_SCHEMA;
    if (rc != SYS_OK) {
        FreeReader(r);
        return rc;
    }
    // Ignoring is applied after the checks, so an ignored branch must still be a valid schema. A
    // path that matches nothing has no effect.
    if (params->ignorePath != nullptr)
        MarkIgnored(r, params->ignorePath);
    r->text = (char*)SupportHeap_Calloc(1, kTextInitial);
    if (r->text == nullptr) {
        FreeReader(r);
        return SYS_E_NO_MEMORY;
    }
    r->textCapacity = kTextInitial;
    // Copied with the field's 128-byte size as the bound; a null namespace gives the default.
    SysUtility_Strncpy(r->nameSpace, params->nameSpace != nullptr ? params->nameSpace : kDefaultNamespace,
                       sizeof r->nameSpace);
    r->separator[0] = '|';
    r->separator[1] = 0;
    // Example: with the separator '|', a 20-byte namespace gives a prefixLength of 21.
    r->prefixLength = strlen(r->nameSpace) + strlen(r->separator);
    rc = MakeParser(r);
    if (rc != SYS_OK) {
        FreeReader(r);
        return rc;
    }
    *out = r;
    return SYS_OK;
}

extern "C" int32_t XmlReader_Parse(XmlReaderHandle* reader, const XmlParseInput* input)
{
    int32_t rc = CheckReader(reader);
    if (rc != SYS_OK)
        return rc;
    if (input == nullptr || input->size != sizeof(XmlParseInput))
        return SYS_E_BAD_ARGUMENT;
    // Only the final call may pass no data; a call that is not final with length 0 is refused.
    if (!input->final && (input->data == nullptr || input->length == 0))
        return SYS_E_BAD_ARGUMENT;
    if (input->data == nullptr && input->length != 0)
        return SYS_E_BAD_ARGUMENT;
    // After a stop, the reader must be Reset before it can parse again.
    if (reader->stopped)
        return XMLREADER_E_PARSE;
    const char* data = (const char*)input->data;
    uint32_t left = input->length;
    // XML_Parse takes an int length.
    const uint32_t kMaxPiece = 1u << 30;
    do {
        // Example: a length of 3221225472 splits into three pieces of 1073741824 bytes, and only
        // the last one is passed as final when input->final is set.
        uint32_t piece = left > kMaxPiece ? kMaxPiece : left;
        left -= piece;
        int isFinal = input->final && left == 0;
        enum XML_Status status = XML_Parse(reader->parser, data, (int)piece, isFinal);
        // A stop asked by a handler suspends expat; that is a failed parse.
        if (status == XML_STATUS_SUSPENDED || reader->stopped)
            return XMLREADER_E_PARSE;
        if (status != XML_STATUS_OK)
            return MapExpatError(XML_GetErrorCode(reader->parser));
        data += piece;
    } while (left > 0);
    return SYS_OK;
}

// The record stays owned by the reader and is freed by Reset or Destroy.
extern "C" int32_t XmlReader_GetResult(XmlReaderHandle* reader, void** result)
{
    int32_t rc = CheckReader(reader);
    if (rc != SYS_OK)
        return rc;
    if (result == nullptr)
        return SYS_E_BAD_ARGUMENT;
    *result = reader->result;
    // A foreign document is not an empty success: callers read the record.
    return reader->result != nullptr ? SYS_OK : XMLREADER_E_NO_ELEMENTS;
}

extern "C" int32_t XmlReader_GetCutTexts(XmlReaderHandle* reader, uint32_t* count)
{
    int32_t rc = CheckReader(reader);
    if (rc != SYS_OK)
        return rc;
    if (count == nullptr)
        return SYS_E_BAD_ARGUMENT;
    *count = reader->cutTexts;
    return SYS_OK;
}

extern "C" int32_t XmlReader_Reset(XmlReaderHandle* reader)
{
    int32_t rc = CheckReader(reader);
    if (rc != SYS_OK)
        return rc;
    // Dropping the buffer pool frees the result record and every converted buffer, so pointers
    // from an earlier GetResult are no longer valid.
    PoolDestroy(&reader->bufferPool);
    reader->bufferPool = PoolCreate(POOL_BUFFERS, 0);
    reader->current = nullptr;
    reader->currentInactive = false;
    reader->result = nullptr;
    reader->openCount = 0;
    reader->stopped = false;
    reader->cutTexts = 0;
    ResetNodes(reader);
    reader->textLength = 0;
    if (!EmptyText(reader))
        reader->textLength = 0;
    // The old parser is replaced by a new one that has the same handlers and separator.
    XML_ParserFree(reader->parser);
    reader->parser = nullptr;
    // On failure the handle keeps a null parser, so CheckReader refuses it from then on and only
    // Destroy still works.
    if (reader->bufferPool == nullptr || MakeParser(reader) != SYS_OK)
        return XMLREADER_E_RESET;
    return SYS_OK;
}

extern "C" int32_t XmlReader_Destroy(XmlReaderHandle** reader)
{
    if (reader == nullptr)
        return SYS_E_BAD_ARGUMENT;
    XmlReaderHandle* r = *reader;
    // The caller's pointer is cleared before the memory is freed, so it cannot be used again.
    if (r == nullptr || r->magic != XMLREADER_MAGIC)
        return SYS_E_BAD_HANDLE;
    *reader = nullptr;
    FreeReader(r);
    return SYS_OK;
}
