// Builders of the records handed to the rendering library.
#include "rasterdrv/model/forward.h"
#include <cstring>
#include <limits>
#include <utility>

namespace vumo::rasterdrv {

// Sorts raster operations by how they are to be handled and packs surfaces, colour translations,
// brushes, text and paths into flat records. Records of variable length take two steps: a size
// function checks the input and gives the byte count, the caller supplies a block of that size,
// and the matching build or copy function fills it without checking again. Both steps must see the
// same unchanged input. Size functions return false for input that does not fit and leave cb as it
// was. No state is kept between calls.
RopAction ClassifyRop4(uint32_t rop4)
{
    // The two bytes are the operations for the two mask values. AA leaves the destination alone,
    // so AAAA draws nothing and CCAA copies the source for one mask value only.
    switch (rop4) {
    case 0x1111:
    case 0x11AA:
    case 0x2222:
    case 0x22AA:
    case 0x3333:
    case 0x33AA:
    case 0x7777:
    case 0x77AA:
    case 0x9999:
    case 0x99AA:
    case 0xBBAA:
    // These are the Forward operations with the source inverted: 33 is CC of an inverted source,
    // 22 is 88, BB is EE.
    case 0xBBBB: return RopAction::ForwardInverting;
    case 0x4444:
    case 0x44AA:
    case 0x6666:
    case 0x66AA:
    case 0x8888:
    case 0x88AA:
    case 0xCCAA:
    case 0xCCCC:
    case 0xDDAA:
    case 0xDDDD:
    case 0xEEAA:
    case 0xEEEE: return RopAction::Forward;
    case 0x5A5A:
    case 0x5AAA: return RopAction::PatFill5A;
    case 0xF0F0:
    case 0xA0A0:
    case 0xAAF0:
    case 0xF0AA: return RopAction::PatFillF0;
    case 0xAAAA: return RopAction::Nothing;
    default: return RopAction::Engine;
    }
}

bool IsInverted(const Rect32& rc)
{
    // Only top and bottom count. Ask before NormalizeRect, which swaps them and loses the answer.
    return rc.bottom < rc.top;
}

Rect32 NormalizeRect(const Rect32& rc)
{
    Rect32 r = rc;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

Rect32 SourceRect(const Rect32& d, int32_t xSrc, int32_t ySrc)
{
    // Engine coordinates are far inside 32 bits; wrap rather than overflow on hostile ones.
    const auto add = [](int32_t a, int64_t b) { return int32_t(uint32_t(int64_t(a) + b)); };
    // A destination of 10,20,110,70 with source point 5,7 gives 5,7,105,57.
    return {xSrc, ySrc, add(xSrc, int64_t(d.right) - d.left), add(ySrc, int64_t(d.bottom) - d.top)};
}

ClipSummary MakeClipSummary(const ClipView* pco)
{
    // Without a clip the record stays all zero, which reads as kClipTrivial.
    ClipSummary s{};
    if (pco) {
        s.iUniq = pco->iUniq;
        s.rclBounds = pco->rclBounds;
        s.iDComplexity = pco->iDComplexity;
        s.iFComplexity = pco->iFComplexity;
        s.iMode = pco->iMode;
        s.fjOptions = pco->fjOptions;
    }
    return s;
}

BitmapDesc MakeBitmapDesc(const SurfaceView& so)
{
    return {so.cx, so.cy, so.cjBits, so.lDelta, so.iUniq, so.iFormat, so.fjBitmap, 0};
}

namespace {

uint64_t AbsDelta(int32_t d)
{
    // Widened before the minus, since the lowest 32-bit value has no positive twin.
    return d < 0 ? uint64_t(-int64_t(d)) : uint64_t(d);
}

// True when rows 0 .. cy-1 of |lDelta| bytes each lie inside the surface's bits.
bool RowsInsideBits(const SurfaceView& so)
{
    if (so.cy < 0 || so.cx < 0) return false;
    if (so.cy == 0) return true;
    if (!so.pvBits || !so.pvScan0) return false;
    const uint64_t step = AbsDelta(so.lDelta);
    const uint64_t span = step * uint64_t(so.cy); // < 2^63
    if (span > so.cjBits) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(so.pvBits);
    const uintptr_t scan0 = reinterpret_cast<uintptr_t>(so.pvScan0);
    // Rules out a range that wraps round the address space, which would spoil the comparisons
    // below.
    if (base > std::numeric_limits<uintptr_t>::max() - so.cjBits) return false;
    const uintptr_t end = base + so.cjBits;
    if (scan0 < base || scan0 > end) return false;
    // The lowest row start and the highest row end.
    const uint64_t before = so.lDelta < 0 ? step * uint64_t(so.cy - 1) : 0;
    const uint64_t after = so.lDelta < 0 ? step : span;
    // Three rows at a delta of -8 need 16 bytes before pvScan0 and 8 from it on.
    return scan0 - base >= before && end - scan0 >= after;
}

uint32_t SourceBits(uint32_t iFormat)
{
    switch (iFormat) {
    case kBmf1: return 1;
    case kBmf4: return 4;
    case kBmf8: return 8;
    case kBmf16: return 16;
    case kBmf24: return 24;
    case kBmf32: return 32;
    default: return 0;
    }
}

} // namespace

// Must succeed before CopyBitmapRows. Ten pixels of 24 bits need 30 bytes, so a row step of 28 is
// refused, as is an unknown format.
bool BitmapBitsSize(const SurfaceView& so, size_t& cb)
{
    if (!RowsInsideBits(so)) return false;
    // Each row must hold its pixels, or the library reads past the block it is given.
    if (so.cx > 0 &&
        (SourceBits(so.iFormat) == 0 || (uint64_t(so.cx) * SourceBits(so.iFormat) + 7) / 8 > AbsDelta(so.lDelta)))
        return false;
    const uint64_t total = AbsDelta(so.lDelta) * uint64_t(so.cy);
    if (total > std::numeric_limits<size_t>::max()) return false;
    cb = size_t(total);
    return true;
}

void CopyBitmapRows(const SurfaceView& so, bool bInverted, uint8_t* out)
{
    const size_t step = size_t(AbsDelta(so.lDelta));
    if (step == 0) return; // rows of no bytes: an empty block
    for (int32_t i = 0; i < so.cy; ++i) {
        // Walks from pvScan0 by lDelta, so a negative delta still gives rows in scan order;
        // bInverted starts from the last row.
        const int32_t row = bInverted ? so.cy - 1 - i : i;
        std::memcpy(out + size_t(i) * step, so.pvScan0 + ptrdiff_t(row) * so.lDelta, step);
    }
}

bool XlateWantsVector(const XlateView& xo)
{
    // The one case in which the table is taken from piVector, so that must be filled before the
    // record is sized.
    return !xo.pulXlate && xo.iSrcType == kPalIndexed;
}

namespace {
const uint32_t* XlateTable(const XlateView& xo)
{
    return xo.pulXlate ? xo.pulXlate : (xo.iSrcType == kPalIndexed ? xo.piVector : nullptr);
}
} // namespace

bool XlateRecordSize(const XlateView* pxo, size_t& cb)
{
    uint64_t total = sizeof(XlateHeader);
    // Four bytes for each entry, counted only when a table will follow.
    if (pxo && XlateTable(*pxo)) total += uint64_t(pxo->cEntries) * 4;
    if (total > std::numeric_limits<size_t>::max()) return false;
    cb = size_t(total);
    return true;
}

void BuildXlateRecord(const XlateView* pxo, uint32_t iSrcFormat, uint8_t* out)
{
    XlateHeader h{};
    if (!pxo) {
        // No translation: zeros but for the source palette type, the entry pointer included.
        h.iSrcType = kPalRgb;
        std::memcpy(out, &h, sizeof h);
        return;
    }
    // Points into this very block: copied elsewhere, the record would still refer to the old
    // address.
    h.pEntries = uint64_t(reinterpret_cast<uintptr_t>(out + sizeof h));
    h.iUniq = pxo->iUniq;
    h.flXlate = pxo->flXlate;
    h.iSrcType = pxo->iSrcType;
    h.iDstType = pxo->iDstType;
    const uint32_t* table = XlateTable(*pxo);
    h.cEntries = table ? pxo->cEntries : 0;
    // A direct-colour source whose colours map to themselves is presented as plain RGB.
    if ((iSrcFormat == kBmf24 || iSrcFormat == kBmf32) && pxo->bMapsRgbOntoItself) h.iSrcType = kPalRgb;
    std::memcpy(out, &h, sizeof h);
    if (table && h.cEntries) std::memcpy(out + sizeof h, table, size_t(h.cEntries) * 4);
}

// Depth in the finished record, not in the source: 16 and 32 bits become 24.
uint32_t PatternBits(uint32_t iFormat)
{
    switch (iFormat) {
    case kBmf1: return 1;
    case kBmf4: return 4;
    case kBmf8: return 8;
    case kBmf16:
    case kBmf24:
    case kBmf32: return 24;
    default: return 0;
    }
}

namespace {

bool Converted(uint32_t iFormat)
{
    return iFormat == kBmf16 || iFormat == kBmf32;
}

// Bytes read from each source row of a pattern.
uint64_t PatternSourceRowBytes(const SurfaceView& pat)
{
    if (pat.iFormat == kBmf16) return uint64_t(pat.cx) * 2;
    if (pat.iFormat == kBmf32) return uint64_t(pat.cx) * 4;
    return ((uint64_t(pat.cx) * PatternBits(pat.iFormat) + 31) / 32) * 4;
}

// Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, rounded to 16.
uint64_t PatternRowBytes(const SurfaceView& pat)
{
    return ((uint64_t(pat.cx) * PatternBits(pat.iFormat) + 31) / 32) * 4;
}

bool HasPattern(uint32_t iHatch)
{
    return iHatch >= kHatchPatternFirst;
}

} // namespace

bool RealizedBrushSize(const SurfaceView& pat, uint32_t iHatch, uint32_t cColors, size_t& cb)
{
    uint64_t total = sizeof(BrushHeader) + uint64_t(cColors) * 4;
    if (HasPattern(iHatch)) {
        if (PatternBits(pat.iFormat) == 0 || pat.cx < 0 || pat.cy < 0) return false;
        // Unconverted rows are copied with their padding, so the source must hold that too.
        if (pat.cy > 0 && (!RowsInsideBits(pat) || PatternSourceRowBytes(pat) > AbsDelta(pat.lDelta))) return false;
        total += PatternRowBytes(pat) * uint64_t(pat.cy); // both factors < 2^32
    }
    if (total > std::numeric_limits<uint32_t>::max()) return false; // offsets are 32-bit
    cb = size_t(total);
    return true;
}

void BuildRealizedBrush(const SurfaceView& pat, uint32_t iHatch, const uint32_t* pColors, uint32_t cColors,
                        const IColorMap& map, uint8_t* out)
{
    BrushHeader h{};
    h.cx = uint32_t(pat.cx);
    h.cy = uint32_t(pat.cy);
    h.iFormat = Converted(pat.iFormat) ? kBmf24 : pat.iFormat;
    // Converted rows are written from the first scan line on, hence the top-down mark.
    h.fjBitmap = pat.fjBitmap | (Converted(pat.iFormat) ? kBmfTopDown : 0);
    h.iHatch = iHatch;
    size_t cbPattern = 0;
    if (HasPattern(iHatch)) {
        const size_t row = size_t(PatternRowBytes(pat));
        cbPattern = row * size_t(pat.cy);
        uint8_t* dst = out + sizeof h;
        for (int32_t y = 0; y < pat.cy; ++y, dst += row) {
            const uint8_t* src = pat.pvScan0 + ptrdiff_t(y) * pat.lDelta;
            if (!Converted(pat.iFormat)) {
                std::memcpy(dst, src, row);
                continue;
            }
            // Clears the padding, which the pixel loop does not reach.
            std::memset(dst, 0, row);
            for (int32_t x = 0; x < pat.cx; ++x) {
                uint32_t v;
                if (pat.iFormat == kBmf16) {
                    uint16_t p;
                    std::memcpy(&p, src + size_t(x) * 2, 2);
                    v = p;
                } else {
                    std::memcpy(&v, src + size_t(x) * 4, 4);
                }
                const uint32_t c = map.Map(v);
                dst[size_t(x) * 3] = uint8_t(c);
                dst[size_t(x) * 3 + 1] = uint8_t(c >> 8);
                dst[size_t(x) * 3 + 2] = uint8_t(c >> 16);
            }
        }
    }
    h.cColors = pColors ? cColors : 0;
    // Colours follow the rows; without a pattern they start right after the header.
    h.offColors = uint32_t(sizeof h + cbPattern);
    std::memcpy(out, &h, sizeof h);
    if (h.cColors) std::memcpy(out + h.offColors, pColors, size_t(h.cColors) * 4);
}

BrushHeader StandByBrush()
{
    BrushHeader h{};
    h.offColors = sizeof h;
    h.iHatch = kHatchSolidStandBy;
    return h;
}

bool GlyphBytes(int32_t cx, int32_t cy, size_t& cb)
{
    if (cx < 0 || cy < 0) return false;
    // One bit per pixel, rows rounded to bytes: 9 by 4 takes 2 * 4 = 8.
    const uint64_t total = ((uint64_t(cx) + 7) / 8) * uint64_t(cy);
    if (total > std::numeric_limits<size_t>::max()) return false;
    cb = size_t(total);
    return true;
}

bool AddSize(size_t& total, size_t add)
{
    // Compared by subtraction because the sum itself could wrap; total is untouched on failure.
    if (add > std::numeric_limits<size_t>::max() - total) return false;
    total += add;
    return true;
}

TextRecord MakeTextRecord(uint32_t cGlyphs, uint32_t flAccel, const Rect32& bk)
{
    TextRecord t{cGlyphs, flAccel, bk};
    // Only left and top are held at 0; right and bottom pass as given.
    if (t.rclBackground.left < 0) t.rclBackground.left = 0;
    if (t.rclBackground.top < 0) t.rclBackground.top = 0;
    return t;
}

bool PathRecordSize(uint32_t cPoints, size_t& cb)
{
    const uint64_t total = sizeof(PathHeader) + uint64_t(cPoints) * sizeof(PointFix);
    if (total > std::numeric_limits<size_t>::max()) return false;
    cb = size_t(total);
    return true;
}

void BuildPathRecord(bool bMore, uint32_t flags, const PointFix* pPoints, uint32_t cPoints, uint8_t* out)
{
    // A null pointer gives a count of 0, whatever cPoints says, so nothing is read.
    const PathHeader h{bMore ? 1u : 0u, flags, pPoints ? cPoints : 0u};
    std::memcpy(out, &h, sizeof h);
    if (h.cPoints) std::memcpy(out + sizeof h, pPoints, size_t(h.cPoints) * sizeof(PointFix));
}

} // namespace vumo::rasterdrv
