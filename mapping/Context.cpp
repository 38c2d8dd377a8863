// The mapping context and the option exports.
#include "MappelInternal.h"

#include <stdlib.h>
#include <string.h>

namespace mappel {

#if defined(MAPPEL_TESTING)
// Test-only allocation budget. For example, 2 lets the next two Alloc calls succeed, and every
// later call returns nullptr, because the count stops at 0.
int g_allocFailAfter = -1;
#endif

void* Alloc(size_t size)
{
#if defined(MAPPEL_TESTING)
    if (g_allocFailAfter == 0)
        return nullptr;
    if (g_allocFailAfter > 0)
        --g_allocFailAfter;
#endif
    // A zero-byte request is raised to one byte so that it still asks malloc for a real block.
    return malloc(size == 0 ? 1 : size);
}

void Free(void* block)
{
    free(block);
}

bool TruncToI32(double v, int32_t* out)
{
    // This is written as a negated range test so that NaN fails too, since every comparison with
    // NaN is false. The bounds lie one past each i32 end, so 2147483647.9 truncates to INT32_MAX
    // and -2147483648.9 to INT32_MIN.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    *out = (int32_t)v;
    return true;
}

uint64_t CellCount(const MappingContext* ctx)
{
    // Widening before the multiply keeps a product such as 65536 x 65536 from wrapping in 32 bits.
    return (uint64_t)ctx->columns * ctx->rows;
}

bool ResizeTable(MappingContext* ctx, uint32_t columns, uint32_t rows)
{
    // The product is 64-bit, so a huge grid cannot wrap to a small count and slip under
    // MAPPEL_MAX_CELLS.
    uint64_t cells = (uint64_t)columns * rows;
    // With the same dimensions the existing table is kept as it is; its cells are not reset here.
    if (ctx->table && ctx->columns == columns && ctx->rows == rows)
        return true;
    // The old table is dropped before the cap and allocation checks, so any refusal below leaves
    // no table and a 0 x 0 grid.
    Free(ctx->table);
    ctx->table = nullptr;
    ctx->columns = 0;
    ctx->rows = 0;
    if (cells > MAPPEL_MAX_CELLS)
        return false;
    // Cells are capped at 4096 x 4096, so the byte count is at most 64 MiB and fits size_t.
    uint32_t* table = (uint32_t*)Alloc((size_t)cells * sizeof(uint32_t));
    if (!table)
        return false;
    ctx->table = table;
    ctx->columns = columns;
    ctx->rows = rows;
    return true;
}

void FillInvalid(MappingContext* ctx)
{
    if (ctx->table)
        memset(ctx->table, 0xFF, (size_t)CellCount(ctx) * sizeof(uint32_t));
}

}  // namespace mappel

using namespace mappel;

namespace {

void SetCamera(MappingContext* ctx, int c, const CameraRecord* record)
{
    CameraBlock& cam = ctx->cam[c];
    // The whole record is kept because later steps read fields such as flip straight from
    // cam.record.
    memcpy(&cam.record, record, sizeof(CameraRecord));
    cam.cx = record->centreX;
    cam.cy = record->centreY;
    cam.width = record->width;
    cam.height = record->height;
    // A record radius of 0 or less falls back to a quarter of width plus height; for 1920 x 1080
    // that is 3000 * 0.25 = 750.
    if (record->radius > 0.0)
        cam.radius = record->radius;
    else
        cam.radius = (double)((uint32_t)record->width + (uint32_t)record->height) * 0.25;
    // With focal = radius * 2/π, a pixel d from the centre stands for the angle d/focal, so the
    // rim at radius is π/2, as Undistort and Redistort assume.
    cam.focal = cam.radius * kTwoOverPi;
    // Only camera 0 sets type0 and recomputes pixel from a polar pair reset to zero; camera 1
    // always sets type1 to 4, whatever its record type.
    if (c == 0) {
        ctx->type0 = record->type;
        ctx->polar[0] = 0;
        ctx->polar[1] = 0;
        PolarToFisheyePixel(ctx->polar, cam.radius, cam.cx, cam.cy, ctx->pixel);
    } else {
        ctx->type1 = 4;
    }
}

int32_t SetGrid(MappingContext* ctx, uint32_t columns, uint32_t rows)
{
    if (!ResizeTable(ctx, columns, rows))
        return -1;
    // A new or reused grid starts with every cell invalid and with no pairs.
    FillInvalid(ctx);
    ctx->pairCount = 0;
    return 0;
}

int32_t AddPairs(MappingContext* ctx, const PointPair* pairs, uint32_t n)
{
    // Written this way round so a huge n cannot wrap past the check.
    if (n > MAPPEL_MAX_PAIRS - ctx->pairCount)
        return -1;
    // An empty add succeeds even when pairs is null, but only after the capacity check has passed.
    if (n == 0)
        return 0;
    if (!pairs)
        return -1;
    PointPair* dst = ctx->pairs + ctx->pairCount;
    memcpy(dst, pairs, (size_t)n * sizeof(PointPair));
    const CameraBlock& cam0 = ctx->cam[0];
    // The flip is read from camera 0 when the pairs are added, so pairs already stored are not
    // flipped again later. In one SetOptions call, CAMERA0 is applied before ADD_PAIRS, so the new
    // flip is used.
    int32_t flip = cam0.record.flip;
    for (uint32_t i = 0; i < n; ++i) {
        if (flip == 1 || flip == 3)
            dst[i].y0 = (int32_t)((uint32_t)cam0.height - (uint32_t)dst[i].y0 - 1u);
        if (flip == 2 || flip == 3)
            dst[i].x0 = (int32_t)((uint32_t)cam0.width - (uint32_t)dst[i].x0 - 1u);
    }
    ctx->pairCount += n;
    return 0;
}

}  // namespace

extern "C" {

MAPPEL_API int32_t Mappel_Initial(MappingContext** handle)
{
    if (!handle)
        return -1;
    MappingContext* ctx = (MappingContext*)Alloc(sizeof(MappingContext));
    if (!ctx)
        return -1;
    // Zeroing leaves table null, the grid 0 x 0 and pairCount 0.
    memset(ctx, 0, sizeof(*ctx));
    ctx->work = (uint8_t*)Alloc(kWorkBlockSize);
    if (!ctx->work) {
        Free(ctx);
        return -1;
    }
    memset(ctx->work, 0, kWorkBlockSize);
    // The work block is split into 256 pairs of 20 bytes (5120), then 256 index words (1024), then
    // 256 key words (1024), which is 7168 bytes in total.
    ctx->pairs = (PointPair*)ctx->work;
    ctx->scratch.index = (uint32_t*)(ctx->work + MAPPEL_MAX_PAIRS * sizeof(PointPair));
    ctx->scratch.key = ctx->scratch.index + MAPPEL_MAX_PAIRS;
    ctx->type0 = 5;
    ctx->type1 = 4;
    *handle = ctx;
    return 0;
}

MAPPEL_API int32_t Mappel_Release(MappingContext** handle)
{
    if (!handle || !*handle)
        return -1;
    MappingContext* ctx = *handle;
    *handle = nullptr;
    Free(ctx->work);
    Free(ctx->table);
    Free(ctx);
    return 0;
}

MAPPEL_API int32_t Mappel_SetOptions(MappingContext* ctx, MappingOptions* o)
{
    if (!ctx || !o)
        return -1;
    uint32_t f = o->flags;
    int32_t result = 0;
    // Steps run in bit order. A step whose flag is set but whose pointer is null is skipped
    // without error.
    if ((f & MAPPING_SET_CAMERA0) && o->camera0)
        SetCamera(ctx, 0, o->camera0);
    if ((f & MAPPING_SET_IDENTITY0) && o->identity0)
        memcpy(&ctx->cam[0].identity, o->identity0, sizeof(CameraIdentity));
    if ((f & MAPPING_SET_CAMERA1) && o->camera1)
        SetCamera(ctx, 1, o->camera1);
    if ((f & MAPPING_SET_IDENTITY1) && o->identity1)
        memcpy(&ctx->cam[1].identity, o->identity1, sizeof(CameraIdentity));
    if (f & MAPPING_SET_GRID) {
        // A grid failure returns at once: the steps already done stay applied and the later ones
        // do not run.
        if (SetGrid(ctx, o->columns, o->rows) != 0)
            return -1;
    }
    if ((f & MAPPING_SET_STAMP) && o->stamp)
        memcpy(&ctx->stamp, o->stamp, sizeof(MappingStamp));
    if (f & MAPPING_SET_CLEAR_PAIRS)
        ctx->pairCount = 0;
    // Each later step overwrites result, so only the last step that ran decides the return value.
    // For example, a failed ADD_PAIRS followed by a successful GENERATE returns 0.
    if (f & MAPPING_SET_ADD_PAIRS)
        result = AddPairs(ctx, o->pairs, o->pairCount);
    if (f & MAPPING_SET_GENERATE)
        result = Generate(ctx);
    if (f & MAPPING_SET_SAVE_BLOB)
        result = SaveBlob(ctx, (uint8_t*)o->data, o->capacity, &o->written);
    if (f & MAPPING_SET_LOAD_BLOB)
        result = LoadBlob(ctx, (const uint8_t*)o->data, o->capacity);
    if (f & MAPPING_SET_LOAD_FILE)
        result = LoadFile(ctx, (const char*)o->data);
    return result;
}

MAPPEL_API int32_t Mappel_GetOptions(MappingContext* ctx, MappingQuery* q)
{
    if (!ctx || !q)
        return -1;
    uint32_t f = q->flags;
    if (f & MAPPING_GET_IDENTITY0)
        memcpy(&q->identity0, &ctx->cam[0].identity, sizeof(CameraIdentity));
    if (f & MAPPING_GET_TYPE0)
        q->type0 = ctx->type0;
    if (f & MAPPING_GET_IDENTITY1)
        memcpy(&q->identity1, &ctx->cam[1].identity, sizeof(CameraIdentity));
    if (f & MAPPING_GET_TYPE1)
        q->type1 = ctx->type1;
    if (f & MAPPING_GET_PAIR_COUNT)
        q->pairCount = ctx->pairCount;
    if (f & MAPPING_GET_BLOB_SIZE) {
        // Fields requested earlier have already been filled; on this failure the stamp is not
        // copied.
        if (!ctx->table || ctx->columns == 0 || ctx->rows == 0) {
            q->blobSize = 0;
            return -1;
        }
        // The cell cap keeps this inside 32 bits.
        q->blobSize = (uint32_t)(MAPPEL_FILE_FIXED_SIZE + 4 * CellCount(ctx));
    }
    if (f & MAPPING_GET_STAMP)
        memcpy(&q->stamp, &ctx->stamp, sizeof(MappingStamp));
    return 0;
}

}  // extern "C"
