// The records the drawing calls hand to the rendering library, built from plain views of the
// engine's objects: raster operation classes, clip batches, bitmap descriptors and rows,
// colour translation records, realised brushes, glyph and path records. Sizes are checked
// before anything is allocated; rows are read only inside the bits a surface declares.
#pragma once
#include "rasterdrv/model/records.h"
#include <cstddef>
#include <cstdint>

namespace vumo::rasterdrv {

// ---- Raster operations -----------------------------------------------------------------
enum class RopAction {
    Nothing,          // nothing is drawn, success
    ForwardInverting, // forwarded with the source; the PDEV notes an inverting operation
    Forward,          // forwarded with the source
    PatFill5A,        // pattern fill with kRopPatFill5A
    PatFillF0,        // pattern fill with kRopPatFillF0
    Engine,           // left to the engine's own blit
};
RopAction ClassifyRop4(uint32_t rop4);

// ---- Rectangles ------------------------------------------------------------------------------
bool IsInverted(const Rect32& rc); // bottom above top
Rect32 NormalizeRect(const Rect32& rc);
// The source point plus the width and height of the normalised destination.
Rect32 SourceRect(const Rect32& normDest, int32_t xSrc, int32_t ySrc);

// ---- Clip records ------------------------------------------------------------------------------
struct ClipView {
    uint32_t iUniq;
    Rect32 rclBounds;
    uint8_t iDComplexity, iFComplexity, iMode, fjOptions;
};
enum class NoClip { Empty, Destination };

ClipSummary MakeClipSummary(const ClipView* pco);

// Sends the clip record once, or once per batch of up to 50 rectangles for a complex clip.
// enumerate(ClipRecord&) fills c and arcl like the engine's rectangle enumeration and returns
// whether more follow; counts above 50 are cut to 50.
template <class Enumerate, class Send>
void ForEachClipBatch(const ClipView* pco, const Rect32& dest, NoClip noClip, Enumerate&& enumerate, Send&& send)
{
    ClipRecord rec{};
    if (!pco || pco->iDComplexity == kClipTrivial || pco->iDComplexity == kClipRect) {
        if (pco || noClip == NoClip::Destination) {
            rec.c = 1;
            rec.arcl[0] = (pco && pco->iDComplexity == kClipRect) ? pco->rclBounds : dest;
        }
        send(rec);
        return;
    }
    for (;;) {
        rec = ClipRecord{};
        const bool bMore = enumerate(rec);
        if (rec.c > kClipBatch) rec.c = kClipBatch;
        rec.bMore = bMore ? 1 : 0;
        send(rec);
        if (!bMore) break;
    }
}

// ---- Surfaces ------------------------------------------------------------------------------
// A bitmap as the engine describes it: pvScan0 is the first scan line, lDelta the signed
// distance to the next, all rows inside pvBits .. pvBits + cjBits.
struct SurfaceView {
    int32_t cx, cy;
    uint32_t cjBits;
    const uint8_t* pvBits;
    const uint8_t* pvScan0;
    int32_t lDelta;
    uint32_t iUniq;
    uint32_t iFormat;
    uint16_t fjBitmap;
};

BitmapDesc MakeBitmapDesc(const SurfaceView& so);
// |lDelta| × cy; false when that overflows, any row lies outside the surface's bits, or
// |lDelta| is shorter than cx pixels of the format (or the format is none of 1 to 32 bits
// per pixel).
bool BitmapBitsSize(const SurfaceView& so, size_t& cb);
// Rows in scan order from the first scan line, or reversed for an inverted destination.
// `out` holds BitmapBitsSize bytes.
void CopyBitmapRows(const SurfaceView& so, bool bInverted, uint8_t* out);

// ---- Colour translation ---------------------------------------------------------------------
struct XlateView {
    uint32_t iUniq;
    uint32_t flXlate;
    uint16_t iSrcType, iDstType;
    uint32_t cEntries;
    const uint32_t* pulXlate; // the translation's table, or null
    const uint32_t* piVector; // the engine's vector, asked for only by XlateWantsVector
    bool bMapsRgbOntoItself;  // 0x0000FF, 0x00FF00 and 0xFF0000 translate to themselves
};
bool XlateWantsVector(const XlateView& xo); // no table, indexed source palette
// Header plus entries; false on overflow.
bool XlateRecordSize(const XlateView* pxo, size_t& cb);
// `out` holds XlateRecordSize bytes; pEntries points into it just behind the header.
void BuildXlateRecord(const XlateView* pxo, uint32_t iSrcFormat, uint8_t* out);

// ---- Realised brushes -------------------------------------------------------------------------
class IColorMap {
public:
    virtual ~IColorMap() = default;
    virtual uint32_t Map(uint32_t color) const = 0;
};

// Bits per pixel of a pattern format in a realised brush (0: not a pattern format).
uint32_t PatternBits(uint32_t iFormat);
// 32 bytes + pattern size (hatch index 6 or more) + 4 × colour entries; false on overflow,
// an unknown pattern format or pattern rows outside the pattern's bits.
bool RealizedBrushSize(const SurfaceView& pat, uint32_t iHatch, uint32_t cColors, size_t& cb);
// `out` holds RealizedBrushSize bytes; 16- and 32-bit patterns go through `map` into
// top-down 24-bit rows.
void BuildRealizedBrush(const SurfaceView& pat, uint32_t iHatch, const uint32_t* pColors, uint32_t cColors,
                        const IColorMap& map, uint8_t* out);
// The record passed for a brush with no realisation of its own.
BrushHeader StandByBrush();

// ---- Text and paths ---------------------------------------------------------------------------
// ((cx + 7) / 8) × cy; false for negative sizes or overflow.
bool GlyphBytes(int32_t cx, int32_t cy, size_t& cb);
bool AddSize(size_t& total, size_t add);
// Background rectangle with left and top not below 0.
TextRecord MakeTextRecord(uint32_t cGlyphs, uint32_t flAccel, const Rect32& rclBkGround);

bool PathRecordSize(uint32_t cPoints, size_t& cb);
void BuildPathRecord(bool bMore, uint32_t flags, const PointFix* pPoints, uint32_t cPoints, uint8_t* out);

} // namespace vumo::rasterdrv
