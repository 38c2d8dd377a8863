// Rendering a fisheye picture through the table, and the mask of cells that
// hold a value.
#include "MappelInternal.h"

#include <math.h>
#include <string.h>

using namespace mappel;

namespace {

/* Table cell of picture pixel (i, j), in 64 bits so large pictures cannot wrap. */
uint32_t CellOf(const MappingContext* ctx, uint32_t w, uint32_t h, uint32_t i, uint32_t j, uint32_t flags)
{
    // With MAPPING_FLAG_FLIP_Y the row is counted from the bottom, so for h = 480 picture row 0
    // reads table row from 479; i must be below h or the unsigned subtraction wraps.
    uint64_t row = (flags & MAPPING_FLAG_FLIP_Y) ? h - 1u - i : i;
    uint64_t col = (flags & MAPPING_FLAG_MIRROR_X) ? w - 1u - j : j;
    // Scales by floor(row * rows / h); for h = 480 and 240 table rows, row 479 gives 239, so a row
    // below h always lands inside the table.
    uint64_t r = row * ctx->rows / h;
    uint64_t c = col * ctx->columns / w;
    return ctx->table[r * ctx->columns + c];
}

bool HoldsRgb(const MappingPicture* p)
{
    // Depth is ignored; the stride must hold 3 bytes for every pixel of the width, with 3 * width
    // taken in 64 bits so it cannot wrap.
    return p->pixels && (uint64_t)p->stride >= 3ull * p->width;
}

}  // namespace

extern "C" {

// Each source pixel is sent through its table cell to the pixel of the second camera's disk that
// has the same pan and tilt. Destination pixels that no source pixel reaches stay zero. When two
// source pixels reach one spot, the one later in row order wins. Returns -1 on bad input and 0
// otherwise.
MAPPEL_API int32_t Mappel_FillContentFromRefTable(MappingContext* ctx, const MappingPicture* src,
                                                  MappingPicture* dst, uint32_t flags)
{
    if (!ctx || !src || !dst || !ctx->table)
        return -1;
    // Both pictures hold 3 bytes a pixel whatever their depth field says.
    if (!HoldsRgb(src) || !HoldsRgb(dst))
        return -1;
    // Clearing comes before the empty-table return, so an empty table still gives an all-zero
    // destination.
    memset(dst->pixels, 0, (size_t)dst->height * dst->stride);
    if (CellCount(ctx) == 0)
        return 0;
    const CameraBlock& c1 = ctx->cam[1];
    for (uint32_t i = 0; i < src->height; ++i) {
        const uint8_t* line = src->pixels + (size_t)i * src->stride;
        for (uint32_t j = 0; j < src->width; ++j) {
            uint32_t cell = CellOf(ctx, src->width, src->height, i, j, flags);
            if (cell == MAPPEL_CELL_INVALID)
                continue;
            int32_t px[2];
            if (PanTiltToDiskPixel(ctx, DecodePan(cell), DecodeTilt(cell), px) != 0)
                continue;
            double dx = (double)((int64_t)px[0] - c1.cx), dy = (double)((int64_t)px[1] - c1.cy);
            // Drops points outside the disk; with centre (500, 500) and radius 400, (900, 510) is
            // about 400.1 away and is skipped.
            if (sqrt(dx * dx + dy * dy) > c1.radius)
                continue;
            // The disk may extend past the destination picture, so the pixel is checked against
            // its size before writing.
            if (px[0] < 0 || px[1] < 0 || (uint32_t)px[0] >= dst->width || (uint32_t)px[1] >= dst->height)
                continue;
            memcpy(dst->pixels + (size_t)px[1] * dst->stride + 3 * (size_t)px[0], line + 3 * (size_t)j, 3);
        }
    }
    return 0;
}

// Writes 0xFF where the cell under a mask pixel holds a direction, and leaves 0 elsewhere; flags
// mirror and flip as in the fill.
MAPPEL_API int32_t Mappel_GenValidMaskFromRefTable(MappingContext* ctx, MappingPicture* mask, uint32_t flags)
{
    if (!ctx || !mask || !mask->pixels || !ctx->table)
        return -1;
    uint32_t bpp = mask->bitsPerPixel;
    // Other depths would step through the row by less than the 3 bytes written.
    bool narrow = bpp >= 8 && bpp <= 15;
    if (!narrow && bpp != 24 && bpp != 32)
        return -1;
    // Wide depths step by whole bytes: 24 bits steps 3 and 32 bits steps 4. At 32 bits and width
    // 640 the stride must be at least 2560, and each pixel's fourth byte stays zero.
    uint64_t step = narrow ? 1 : bpp / 8;
    if ((uint64_t)mask->stride < step * mask->width)
        return -1;
    memset(mask->pixels, 0, (size_t)mask->height * mask->stride);
    if (CellCount(ctx) == 0)
        return 0;
    for (uint32_t i = 0; i < mask->height; ++i) {
        uint8_t* line = mask->pixels + (size_t)i * mask->stride;
        for (uint32_t j = 0; j < mask->width; ++j) {
            if (CellOf(ctx, mask->width, mask->height, i, j, flags) == MAPPEL_CELL_INVALID)
                continue;
            if (narrow)
                line[j] = 0xFF;
            else
                memset(line + (size_t)j * step, 0xFF, 3);
        }
    }
    return 0;
}

}  // extern "C"
