// The serialised table: writer, memory and file readers, the file check and
// the note. Fields are written and read byte by byte, little-endian.
#include "MappelInternal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mappel {

namespace {

const uint8_t kSig1[4] = {0xFF, 0x56, 0xFF, 0xFF};
const uint8_t kSig2[4] = {0xFF, 0x4D, 0xFF, 0xFF};
const uint8_t kSigEnd[4] = {0xFF, 0x4B, 0xFF, 0xFF};

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t Get32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool VersionOk(uint32_t v)
{
    return (v & 0xFFFFu) == MAPPEL_FILE_VERSION;
}

enum HeaderFault { kHeaderOk, kHeaderSignature, kHeaderMarker, kHeaderVersion };

/* The first 16 bytes, of which have are at hand: signature, the marker (only
 * the first two bytes of the second signature are examined), the version. The
 * fault found first; a cut counts as a fault of the field it cuts. */
HeaderFault CheckHeader(const uint8_t* b, size_t have)
{
    if (have < 4 || memcmp(b, kSig1, 4) != 0)
        return kHeaderSignature;
    if (have < 12 || b[4] != 0xFF || b[5] != 0x4D)
        return kHeaderMarker;
    if (have < 16 || !VersionOk(Get32(b + 12)))
        return kHeaderVersion;
    return kHeaderOk;
}

/* Where each header field from 16 to 136 ends: a cut between two ends keeps
 * the fields before it. */
const uint32_t kHeaderEnds[] = {24, 72, 120, 124, 128, 136};

/* Header fields from 16 to 136 into the context, as both readers take them. */
void TakeHeader(MappingContext* ctx, const uint8_t* h /* at offset 16 */, uint32_t upTo)
{
    if (upTo >= 24)
        memcpy(&ctx->stamp, h, 8);
    if (upTo >= 72)
        memcpy(&ctx->cam[0].identity, h + 8, 48);
    if (upTo >= 120)
        memcpy(&ctx->cam[1].identity, h + 56, 48);
    if (upTo >= 124)
        ctx->type0 = (int32_t)Get32(h + 104);
    if (upTo >= 128)
        ctx->type1 = (int32_t)Get32(h + 108);
    if (upTo >= 136) {
        ctx->polar[0] = Get32(h + 112);
        ctx->polar[1] = Get32(h + 116);
        const CameraBlock& c0 = ctx->cam[0];
        PolarToFisheyePixel(ctx->polar, c0.radius, c0.cx, c0.cy, ctx->pixel);
    }
}

}  // namespace

int32_t SaveBlob(const MappingContext* ctx, uint8_t* buf, uint32_t cap, uint32_t* written)
{
    if (!ctx->table || !buf)
        return -1;
    uint64_t n = CellCount(ctx);
    uint64_t cellsEnd = MAPPEL_FILE_OFFSET_CELLS + 4 * n;
    uint64_t total = MAPPEL_FILE_FIXED_SIZE + 4 * n;
    if (cap < 4)
        return -1;
    memcpy(buf, kSig1, 4);
    if (cap < 12)
        return -1;
    memcpy(buf + 4, kSig2, 4);
    Put32(buf + 8, n ? (uint32_t)(MAPPEL_FILE_LENGTH_BASE + 4 * n) : 0u);
    if (cap < 16)
        return -1;
    Put32(buf + 12, ctx->versionHigh | MAPPEL_FILE_VERSION);
    if (cap < 24)
        return -1;
    memcpy(buf + 16, &ctx->stamp, 8);
    if (cap < 72)
        return -1;
    memcpy(buf + 24, &ctx->cam[0].identity, 48);
    if (cap < 120)
        return -1;
    memcpy(buf + 72, &ctx->cam[1].identity, 48);
    if (cap < 124)
        return -1;
    Put32(buf + 120, (uint32_t)ctx->type0);
    if (cap < 128)
        return -1;
    Put32(buf + 124, (uint32_t)ctx->type1);
    if (cap < 136)
        return -1;
    Put32(buf + 128, ctx->polar[0]);
    Put32(buf + 132, ctx->polar[1]);
    if (cap < 144)
        return -1;
    Put32(buf + 136, ctx->columns);
    Put32(buf + 140, ctx->rows);
    if (cap < cellsEnd)
        return -1;
    for (uint64_t i = 0; i < n; ++i)
        Put32(buf + MAPPEL_FILE_OFFSET_CELLS + 4 * i, ctx->table[i]);
    if (cap < cellsEnd + MAPPEL_NOTE_SIZE)
        return -1;
    memset(buf + cellsEnd, 0, MAPPEL_NOTE_SIZE);
    if (cap < total)
        return -1;
    memcpy(buf + cellsEnd + MAPPEL_NOTE_SIZE, kSigEnd, 4);
    *written = (uint32_t)total;
    return 0;
}

int32_t LoadBlob(MappingContext* ctx, const uint8_t* d, uint32_t len)
{
    if (!d || CheckHeader(d, len) != kHeaderOk)
        return -1;
    ctx->versionHigh = Get32(d + 12) & 0xFFFF0000u;
    for (uint32_t end : kHeaderEnds) {
        if (len < end)
            return -1;
        TakeHeader(ctx, d + 16, end);
    }
    if (len < MAPPEL_FILE_OFFSET_CELLS)
        return -1;
    uint32_t cols = Get32(d + MAPPEL_FILE_OFFSET_COLUMNS);
    uint32_t rows = Get32(d + MAPPEL_FILE_OFFSET_ROWS);
    // 64-bit so a crafted grid cannot wrap past the length check.
    uint64_t n = (uint64_t)cols * rows;
    if (n > MAPPEL_MAX_CELLS)
        return -1;
    uint64_t cellsEnd = MAPPEL_FILE_OFFSET_CELLS + 4 * n;
    if (n != 0) {
        if (len < cellsEnd)
            return -1;
        if (!ResizeTable(ctx, cols, rows))
            return -1;
        for (uint64_t i = 0; i < n; ++i)
            ctx->table[i] = Get32(d + MAPPEL_FILE_OFFSET_CELLS + 4 * i);
    }
    if (len < cellsEnd + MAPPEL_NOTE_SIZE + 4)
        return -1;
    if (memcmp(d + cellsEnd + MAPPEL_NOTE_SIZE, kSigEnd, 4) != 0) {
        FillInvalid(ctx);
        return -1;
    }
    return 0;
}

namespace {

struct File {
    FILE* f = nullptr;
    ~File()
    {
        if (f)
            fclose(f);
    }
    bool Read(void* p, size_t n) { return fread(p, 1, n, f) == n; }
    // Opens a table file and reads its first 16 bytes into b; false when it
    // cannot be opened or the header is not sound.
    bool OpenTable(const char* path, uint8_t* b)
    {
        f = fopen(path, "rb");
        return f && Read(b, 16) && CheckHeader(b, 16) == kHeaderOk;
    }
};

}  // namespace

int32_t LoadFile(MappingContext* ctx, const char* path)
{
    if (!path || !*path)
        return -1;
    File in;
    uint8_t b[144];
    if (!in.OpenTable(path, b))
        return -1;
    ctx->versionHigh = Get32(b + 12) & 0xFFFF0000u;
    uint32_t at = 16;
    for (uint32_t end : kHeaderEnds) {
        if (!in.Read(b + at, end - at))
            return -1;
        TakeHeader(ctx, b + 16, end);
        at = end;
    }
    if (!in.Read(b + 136, 8))
        return -1;
    uint32_t cols = Get32(b + 136), rows = Get32(b + 140);
    uint64_t n = (uint64_t)cols * rows;
    if (n > MAPPEL_MAX_CELLS)
        return -1;
    if (n != 0) {
        // Read into a fresh block so a short file leaves the current table whole.
        uint32_t* cells = (uint32_t*)Alloc((size_t)n * 4);
        if (!cells)
            return -1;
        if (!in.Read(cells, (size_t)n * 4)) {
            Free(cells);
            return -1;
        }
        for (uint64_t i = 0; i < n; ++i)
            cells[i] = Get32((const uint8_t*)&cells[i]);
        Free(ctx->table);
        ctx->table = cells;
        ctx->columns = cols;
        ctx->rows = rows;
    }
    uint8_t end[4];
    if (fseeko(in.f, MAPPEL_NOTE_SIZE, SEEK_CUR) != 0 || !in.Read(end, 4))
        return -1;
    return memcmp(end, kSigEnd, 4) == 0 ? 0 : -1;
}

}  // namespace mappel

using namespace mappel;

namespace {

bool IsRegularFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int32_t Verify(const char* path)
{
    if (!path || !*path || !IsRegularFile(path))
        return MAPPEL_VERIFY_OPEN;
    File in;
    in.f = fopen(path, "rb");
    if (!in.f)
        return MAPPEL_VERIFY_OPEN;
    if (fseeko(in.f, 0, SEEK_END) != 0)
        return MAPPEL_VERIFY_SIZE;
    off_t size = ftello(in.f);
    if (size < 0 || fseeko(in.f, 0, SEEK_SET) != 0)
        return MAPPEL_VERIFY_SIZE;
    uint8_t b[144];
    HeaderFault fault = CheckHeader(b, fread(b, 1, 16, in.f));
    if (fault == kHeaderSignature)
        return MAPPEL_VERIFY_SIGNATURE;
    if (fault == kHeaderMarker)
        return MAPPEL_VERIFY_LENGTH;
    // The length is weighed against the size before the version is.
    uint32_t length = Get32(b + 8);
    if ((uint64_t)size < (uint64_t)length + 16)
        return MAPPEL_VERIFY_LENGTH;
    if (fault == kHeaderVersion)
        return MAPPEL_VERIFY_VERSION;
    // The length must match the grid, or no reader could load the file.
    if (!in.Read(b + 16, 128))
        return MAPPEL_VERIFY_LENGTH;
    uint64_t n = (uint64_t)Get32(b + 136) * Get32(b + 140);
    if (n > MAPPEL_MAX_CELLS)
        return MAPPEL_VERIFY_LENGTH;
    uint64_t expected = n ? MAPPEL_FILE_LENGTH_BASE + 4 * n : 0;
    uint64_t endAt = MAPPEL_FILE_OFFSET_CELLS + 4 * n + MAPPEL_NOTE_SIZE;
    if (length != expected || (uint64_t)size < endAt + 4)
        return MAPPEL_VERIFY_LENGTH;
    uint8_t end[4];
    if (fseeko(in.f, size - 4, SEEK_SET) != 0 || !in.Read(end, 4) || memcmp(end, kSigEnd, 4) != 0)
        return MAPPEL_VERIFY_SIGNATURE;
    if (fseeko(in.f, (off_t)endAt, SEEK_SET) != 0 || !in.Read(end, 4) || memcmp(end, kSigEnd, 4) != 0)
        return MAPPEL_VERIFY_SIGNATURE;
    return 0;
}

bool CopyBytes(FILE* in, FILE* out, uint8_t* buf, uint64_t count)
{
    while (count > 0) {
        size_t step = count < 1024 ? (size_t)count : 1024;
        if (fread(buf, 1, step, in) != step || fwrite(buf, 1, step, out) != step)
            return false;
        count -= step;
    }
    return true;
}

int32_t WriteWithNote(FILE* in, uint64_t noteAt, const char* outputPath, const uint8_t* note)
{
    // Refuse to write over the input: opening it for writing would empty it first.
    struct stat inSt, outSt;
    if (fstat(fileno(in), &inSt) != 0)
        return -1;
    if (stat(outputPath, &outSt) == 0 && outSt.st_dev == inSt.st_dev && outSt.st_ino == inSt.st_ino)
        return -1;
    size_t len = strlen(outputPath);
    char* tmp = (char*)Alloc(len + 8);
    uint8_t* buf = (uint8_t*)Alloc(1024);
    if (!tmp || !buf) {
        Free(tmp);
        Free(buf);
        return -1;
    }
    memcpy(tmp, outputPath, len);
    memcpy(tmp + len, ".XXXXXX", 8);
    // A temporary beside the target, renamed at the end, so a failed copy
    // never leaves a half-written file where a good one was.
    int fd = mkstemp(tmp);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0) {
            close(fd);
            unlink(tmp);
        }
        Free(tmp);
        Free(buf);
        return -1;
    }
    bool ok = fseeko(in, 0, SEEK_SET) == 0 && CopyBytes(in, out, buf, noteAt) &&
              fwrite(note, 1, MAPPEL_NOTE_SIZE, out) == MAPPEL_NOTE_SIZE &&
              fseeko(in, (off_t)(noteAt + MAPPEL_NOTE_SIZE), SEEK_SET) == 0;
    while (ok) {
        size_t got = fread(buf, 1, 1024, in);
        if (got == 0) {
            ok = !ferror(in);
            break;
        }
        ok = fwrite(buf, 1, got, out) == got;
    }
    if (fchmod(fileno(out), 0644) != 0)
        ok = false;
    if (fclose(out) != 0)
        ok = false;
    if (ok && rename(tmp, outputPath) != 0)
        ok = false;
    if (!ok)
        unlink(tmp);
    Free(tmp);
    Free(buf);
    return ok ? 0 : -1;
}

}  // namespace

extern "C" {

MAPPEL_API int32_t Mappel_VerifyMappingTableFile(const char* path, int32_t* error)
{
    int32_t code = Verify(path);
    if (error)
        *error = code;
    return code == 0 ? 0 : -1;
}

MAPPEL_API int32_t Mappel_SetGetNoteBuffer(const char* path, const char* outputPath, uint8_t note[256])
{
    if (!note || !path || !*path || !IsRegularFile(path))
        return -1;
    File in;
    uint8_t b[144];
    if (!in.OpenTable(path, b))
        return -1;
    if (fseeko(in.f, MAPPEL_FILE_OFFSET_COLUMNS, SEEK_SET) != 0 || !in.Read(b + 136, 8))
        return -1;
    uint64_t n = (uint64_t)Get32(b + 136) * Get32(b + 140);
    uint64_t noteAt = MAPPEL_FILE_OFFSET_CELLS + 4 * n;
    if (!outputPath || !*outputPath) {
        if (fseeko(in.f, 0, SEEK_END) != 0)
            return -1;
        off_t size = ftello(in.f);
        // A note past the end would leave the caller's bytes as they were.
        if (size < 0 || noteAt >= (uint64_t)size || fseeko(in.f, (off_t)noteAt, SEEK_SET) != 0)
            return -1;
        uint8_t tmp[MAPPEL_NOTE_SIZE];
        size_t got = fread(tmp, 1, MAPPEL_NOTE_SIZE, in.f);
        if (got == 0)
            return -1;
        memcpy(note, tmp, got);
        return 0;
    }
    return WriteWithNote(in.f, noteAt, outputPath, note);
}

}  // extern "C"
