// Drawing entry points: blits, copies and stretches, pattern fills, brushes, text and paths,
// each turned into the rendering library's records.
#include "rasterdrv/model/forward.h"
#include "rasterdrv/win32/driver.h"
#include <cstring>

namespace vumo::rasterdrv {

namespace {

// Turns the engine's drawing calls into records for the rendering library, whose functions are
// looked up by name on each call. An entry point finds the PDEV behind the destination surface,
// then a shared helper does the work: ForwardSource for bitmaps, PatternFill for brushes and
// ForwardPath for paths, while text is built in place. The helpers view the engine's objects
// through plain structs, build records in memory from the PDEV's heap and, for blits and fills,
// call the library once per clip batch. The library must therefore be loaded, which DrvStartDoc
// does, before a call here can draw.
static_assert(sizeof(ULONG) == sizeof(uint32_t));
// On Windows ULONG is unsigned long, a different type from uint32_t though equally wide, so the
// pointer needs a cast; the assertion above guards the width.
const uint32_t* U32(const ULONG* p)
{
    return reinterpret_cast<const uint32_t*>(p);
}

Rect32 ToRect(const RECTL& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// The view borrows the surface's memory and copies no pixels, so it must not outlive the engine's
// SURFOBJ. The values are matched to SurfaceView by position: a field moved there has to move here
// too.
SurfaceView ViewOf(const SURFOBJ& so)
{
    return {so.sizlBitmap.cx,
            so.sizlBitmap.cy,
            so.cjBits,
            static_cast<const uint8_t*>(so.pvBits),
            static_cast<const uint8_t*>(so.pvScan0),
            so.lDelta,
            so.iUniq,
            so.iBitmapFormat,
            so.fjBitmap};
}

ClipView ViewOf(const CLIPOBJ& co)
{
    return {co.iUniq, ToRect(co.rclBounds), co.iDComplexity, co.iFComplexity, co.iMode, co.fjOptions};
}

// Adapts the engine's colour translation to IColorMap. It only borrows the XLATEOBJ, so it must
// not be kept after the drawing call; with a null object each colour maps to itself.
class CXlateMap final : public IColorMap {
public:
    explicit CXlateMap(XLATEOBJ* pxlo) : m_pxlo(pxlo) { }
    uint32_t Map(uint32_t c) const override { return m_pxlo ? XLATEOBJ_iXlate(m_pxlo, c) : c; }

private:
    XLATEOBJ* m_pxlo;
};

// Sends the clip record for `pco` once, or once per batch of a complex clip.
template <class Send> void SendClipBatches(CLIPOBJ* pco, const Rect32& dest, NoClip noClip, Send&& send)
{
    ClipView view{};
    if (pco) view = ViewOf(*pco);
    bool bStarted = false;
    ForEachClipBatch(
        pco ? &view : nullptr, dest, noClip,
        [&](ClipRecord& rec) {
            // The enumeration is started when the first batch is asked for and only then: starting
            // it again would rewind it and deliver the first rectangles over and over.
            if (!bStarted) {
                CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
                bStarted = true;
            }
            // The count and rectangles land in the record as the engine's enumeration.
            return CLIPOBJ_bEnum(pco, sizeof rec - offsetof(ClipRecord, c), reinterpret_cast<ULONG*>(&rec.c)) != FALSE;
        },
        send);
}

enum class BltKind { Copy, Stretch, BitBlt };

// Forwards a source bitmap: descriptor, rows, colour translation, rectangles and clip
// batches. Bits that cannot be copied draw nothing and succeed; a colour translation record
// that cannot be built fails.
template <class Call>
BOOL ForwardSource(CPdev& pdev, SURFOBJ& src, CLIPOBJ* pco, XLATEOBJ* pxlo, const RECTL& rclDest,
                   const Rect32& rclSrcIn, bool bUseSrcPoint, NoClip noClip, Call&& call)
{
    const SurfaceView so = ViewOf(src);
    const Rect32 dest = NormalizeRect(ToRect(rclDest));
    // With bUseSrcPoint only left and top of rclSrcIn count, and the source rectangle is derived
    // from the normalised destination. A stretch passes its full rectangle instead.
    const Rect32 rclSrc = bUseSrcPoint ? SourceRect(dest, rclSrcIn.left, rclSrcIn.top) : rclSrcIn;

    size_t cbBits = 0;
    if (!BitmapBitsSize(so, cbBits)) return TRUE;
    // The block belongs to the PDEV and is reused by the next blit, so it is neither freed here
    // nor kept for later. A larger request may replace it.
    BYTE* pbBits = RowsBlock(pdev, cbBits);
    if (!pbBits) return TRUE;
    // Orientation is taken from the rectangle as the caller gave it, because dest has already been
    // normalised and no longer shows whether it was inverted.
    CopyBitmapRows(so, IsInverted(ToRect(rclDest)), pbBits);

    XlateView xo{};
    if (pxlo) {
        xo = {pxlo->iUniq,    pxlo->flXlate,       pxlo->iSrcType, pxlo->iDstType,
              pxlo->cEntries, U32(pxlo->pulXlate), nullptr,        false};
        // The colour vector is fetched from the engine only when the record needs it; otherwise
        // piVector stays null.
        if (XlateWantsVector(xo)) xo.piVector = U32(XLATEOBJ_piVector(pxlo));
        // Probes the three pure channels to learn whether the translation leaves RGB alone. One
        // that swaps red and blue turns 0x0000FF into 0xFF0000, fails the first test and leaves
        // the flag false.
        if (so.iFormat == kBmf24 || so.iFormat == kBmf32)
            xo.bMapsRgbOntoItself = XLATEOBJ_iXlate(pxlo, 0x0000FF) == 0x0000FF &&
                XLATEOBJ_iXlate(pxlo, 0x00FF00) == 0x00FF00 && XLATEOBJ_iXlate(pxlo, 0xFF0000) == 0xFF0000;
    }
    size_t cbXlate = 0;
    // A record is built even without a translation object; the null view stands for that case.
    if (!XlateRecordSize(pxlo ? &xo : nullptr, cbXlate)) return FALSE;
    CHeapBlock xlate(pdev.hHeap, cbXlate);
    if (!xlate) return FALSE;
    BuildXlateRecord(pxlo ? &xo : nullptr, so.iFormat, xlate.Get());

    const BitmapDesc desc = MakeBitmapDesc(so);
    // The rows and the translation record are prepared once and shared by all batches; only the
    // clip differs from call to call. Both must stay alive until the last batch is sent.
    SendClipBatches(pco, dest, noClip, [&](const ClipRecord& clip) {
        call(&desc, reinterpret_cast<const XlateHeader*>(xlate.Get()), &dest, &rclSrc, pbBits, &clip);
    });
    return TRUE;
}

bool PrinterHalftones(const CPdev& pdev)
{
    return pdev.pPrinterData && (pdev.pPrinterData->dwFlags & kPrinterFlagPrinterHalftones);
}

// Copy and source blits: a source that is not an engine bitmap erases the destination to
// white; only the device surface is drawn on; a printer that halftones itself gets nothing.
template <class Call>
BOOL CopyWithSource(CPdev& pdev, SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                    POINTL* pptlSrc, NoClip noClip, Call&& call)
{
    if (!prclDst) return FALSE;
    // This comes before the surface check, so the erase also applies to a destination that is not
    // the PDEV's own surface.
    if (!psoSrc || psoSrc->iType != STYPE_BITMAP) return EngEraseSurface(psoDst, prclDst, 0xFFFFFF);
    if (!pdev.hsurf || psoDst->hsurf != pdev.hsurf) return FALSE;
    if (PrinterHalftones(pdev)) return TRUE;
    // Only the point is filled in; ForwardSource ignores right and bottom here. A null source
    // point means (0,0).
    const Rect32 srcPoint{pptlSrc ? pptlSrc->x : 0, pptlSrc ? pptlSrc->y : 0, 0, 0};
    return ForwardSource(pdev, *psoSrc, pco, pxlo, *prclDst, srcPoint, true, noClip, call);
}

BOOL PatternFill(CPdev& pdev, CLIPOBJ* pco, RECTL* prclTrg, BRUSHOBJ* pbo, uint32_t rop)
{
    const auto pfn = RenderFn<PFN_SlpPatCopy>(kFnPatCopy);
    if (!pfn || !prclTrg) return FALSE;
    // A rectangular clip replaces the target: with a target of (0,0)-(100,100) and bounds of
    // (10,10)-(50,50), the fill goes out as (10,10)-(50,50). Otherwise the target is normalised
    // and the clip batches do the cutting.
    const Rect32 dest =
        (pco && pco->iDComplexity == kClipRect) ? ToRect(pco->rclBounds) : NormalizeRect(ToRect(*prclTrg));
    const uint32_t complexity = pco ? pco->iDComplexity : 0;
    const uint32_t color = pbo ? pbo->iSolidColor : 0;
    // A solid brush that is realised already, or one that cannot be realised, goes as the
    // stand-by record: the solid colour applies.
    const BrushHeader standBy = StandByBrush();
    const BrushHeader* brush = &standBy;
    if (pbo && !(pbo->iSolidColor != kSolidColorNone && pbo->pvRbrush)) {
        // For a brush not realised yet, the engine answers this call by calling DrvRealizeBrush
        // and returns the record built there. The memory stays the engine's; null keeps the
        // stand-by record.
        if (const void* rb = BRUSHOBJ_pvGetRbrush(pbo)) brush = static_cast<const BrushHeader*>(rb);
    }
    SendClipBatches(pco, dest, NoClip::Empty,
                    [&](const ClipRecord& clip) { pfn(&rop, &dest, &color, &complexity, brush, &clip); });
    return TRUE;
}

// Stroke and fill: each enumerated sub-path as one path record.
BOOL ForwardPath(CPdev& pdev, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix)
{
    const auto pfn = RenderFn<PFN_SlpStrokePath>(kFnStrokePath);
    if (!pfn || !ppo) return FALSE;
    if (ppo->fl & kPathCurves) return FALSE; // the engine flattens curves and ellipses
    // The low byte of a MIX is the foreground mix, the next one the background mix: 0x0D0B gives
    // 0x0B.
    const uint32_t fgMix = mix & 0xFF;
    if (fgMix == kMixNop) return TRUE;
    uint32_t color = pbo ? pbo->iSolidColor : 0;
    // The inverted pen is resolved here, as the library call receives no mix: 0x000000FF goes out
    // as 0xFFFFFF00.
    if (fgMix == kMixNotCopyPen) color = ~color;
    ClipView cv{};
    if (pco) cv = ViewOf(*pco);
    const ClipSummary summary = MakeClipSummary(pco ? &cv : nullptr);
    const uint8_t zero1[kStrokeZeroRecordBytes] = {}, zero2[kStrokeZeroRecordBytes] = {};

    PATHOBJ_vEnumStart(ppo);
    BOOL bMore;
    do {
        PATHDATA pd{};
        bMore = PATHOBJ_bEnum(ppo, &pd);
        // In a do-while loop, continue jumps to the condition, so an empty last sub-path still
        // ends the loop.
        if (pd.count == 0) continue;
        size_t cb = 0;
        if (!PathRecordSize(pd.count, cb)) return FALSE;
        CHeapBlock rec(pdev.hHeap, cb);
        if (!rec) return FALSE;
        // The record is told whether another piece follows, which is why bMore is read before the
        // record is built. Its memory is freed at the end of each turn.
        BuildPathRecord(bMore != FALSE, pd.flags, reinterpret_cast<const PointFix*>(pd.pptfx), pd.count, rec.Get());
        pfn(&summary, &color, reinterpret_cast<const PathHeader*>(rec.Get()), zero1, zero2);
    } while (bMore);
    return TRUE;
}

// Fetches one glyph's bitmap. The result points into the engine's memory and can be null, so
// callers check it and copy what they need before the next fetch.
GLYPHBITS* FetchGlyph(FONTOBJ* pfo, HGLYPH hg)
{
    GLYPHDATA* pgd = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&pgd)) != 1 || !pgd) return nullptr;
    return pgd->gdf.pgb;
}

} // namespace

} // namespace vumo::rasterdrv

using namespace vumo::rasterdrv;

extern "C" {

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                          POINTL* pptlSrc) noexcept
{
    CLockScope lock;
    const auto pfn = RenderFn<PFN_SlpCopyBits>(kFnCopyBits);
    if (!pfn) return FALSE;
    CPdev* pdev = DocumentPdev(psoDst);
    if (!pdev) return FALSE;
    return CopyWithSource(*pdev, psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc, NoClip::Destination, pfn);
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                            ULONG iMode) noexcept
{
    CLockScope lock;
    const auto pfn = RenderFn<PFN_SlpStretchBlt>(kFnStretchBlt);
    if (!pfn) return FALSE;
    CPdev* pdev = DocumentPdev(psoDst);
    if (!pdev) return FALSE;
    if (!psoSrc || psoSrc->iType != STYPE_BITMAP) return TRUE;
    if (PrinterHalftones(*pdev)) return TRUE;
    if (!prclDst || !prclSrc) return FALSE;
    return ForwardSource(*pdev, *psoSrc, pco, pxlo, *prclDst, ToRect(*prclSrc), false, NoClip::Empty, pfn);
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) noexcept
{
    const RopAction action = ClassifyRop4(rop4);
    if (action == RopAction::Engine)
        return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    CLockScope lock;
    CPdev* pdev = SurfacePdev(psoTrg);
    if (!pdev) return FALSE;
    if (action == RopAction::Nothing) return TRUE;
    if (!OwnsDocument(*pdev)) return FALSE;
    switch (action) {
    case RopAction::PatFill5A: return PatternFill(*pdev, pco, prclTrg, pbo, kRopPatFill5A);
    case RopAction::PatFillF0: return PatternFill(*pdev, pco, prclTrg, pbo, kRopPatFillF0);
    default: break;
    }
    const auto pfn = RenderFn<PFN_SlpBitBlt>(kFnBitBlt);
    if (!pfn) return FALSE;
    if (action == RopAction::ForwardInverting) pdev->dwState |= kStateInvertingRop;
    const uint32_t rop = rop4;
    return CopyWithSource(*pdev, psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc, NoClip::Empty,
                          [&](const BitmapDesc* d, const XlateHeader* x, const Rect32* r, const Rect32* s,
                              const uint8_t* b, const ClipRecord* c) { pfn(&rop, d, x, r, s, b, c); });
}

// Runs when the engine needs a brush realised, for instance from PatternFill. The size is computed
// first because the record must lie in memory the engine allocates and owns, so it is not freed
// here.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                              ULONG iHatch) noexcept
{
    if (!SurfacePdev(psoTarget) || !pbo || !psoPattern) return FALSE;
    const SurfaceView pat = ViewOf(*psoPattern);
    const uint32_t* pColors = pxlo ? U32(pxlo->pulXlate) : nullptr;
    // The count is forced to 0 when there is no colour table, so pointer and count agree.
    const uint32_t cColors = pColors ? pxlo->cEntries : 0;
    size_t cb = 0;
    if (!RealizedBrushSize(pat, iHatch, cColors, cb)) return FALSE;
    void* rb = BRUSHOBJ_pvAllocRbrush(pbo, ULONG(cb));
    if (!rb) return FALSE;
    BuildRealizedBrush(pat, iHatch, pColors, cColors, CXlateMap(pxlo), static_cast<uint8_t*>(rb));
    return TRUE;
}

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) noexcept
{
    CLockScope lock;
    const auto pfn = RenderFn<PFN_SlpTextOut>(kFnTextOut);
    if (!pfn) return FALSE;
    CPdev* pdev = DocumentPdev(pso);
    if (!pdev || !pstro || !pfo) return FALSE;
    if (!(pfo->flFontType & kFontRasterGlyphs)) return TRUE;

    // The string's glyphs: its own array, or the engine's enumeration.
    const ULONG cGlyphs = pstro->cGlyphs;
    const uint64_t cbAll = uint64_t(cGlyphs) * (sizeof(GlyphPosRecord) + sizeof(HGLYPH));
    CHeapBlock posBlock(pdev->hHeap, size_t(cbAll));
    if (!posBlock) return FALSE;
    auto* pos = reinterpret_cast<GlyphPosRecord*>(posBlock.Get());
    auto* handles = reinterpret_cast<HGLYPH*>(posBlock.Get() + size_t(cGlyphs) * sizeof(GlyphPosRecord));
    ULONG n = 0;
    const auto take = [&](const GLYPHPOS* pgp, ULONG c) {
        for (ULONG i = 0; i < c && n < cGlyphs; ++i, ++n) {
            handles[n] = pgp[i].hg;
            pos[n] = {pgp[i].ptl.x, pgp[i].ptl.y, 0, 0, 0, 0};
        }
    };
    if (pstro->pgp) {
        take(pstro->pgp, cGlyphs);
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL bMore;
        do {
            ULONG c = 0;
            GLYPHPOS* pgp = nullptr;
            bMore = STROBJ_bEnum(pstro, &c, &pgp);
            if (pgp) take(pgp, c);
        } while (bMore && n < cGlyphs);
    }

    // First pass: sizes and origins; a glyph that cannot be fetched fails the call.
    size_t cbBits = 0;
    for (ULONG i = 0; i < n; ++i) {
        const GLYPHBITS* pgb = FetchGlyph(pfo, handles[i]);
        size_t cb = 0;
        if (!pgb || !GlyphBytes(pgb->sizlBitmap.cx, pgb->sizlBitmap.cy, cb)) return FALSE;
        pos[i].xOrigin = pgb->ptlOrigin.x;
        pos[i].yOrigin = pgb->ptlOrigin.y;
        pos[i].cx = pgb->sizlBitmap.cx;
        pos[i].cy = pgb->sizlBitmap.cy;
        if (!AddSize(cbBits, cb)) return TRUE;
    }
    CHeapBlock bits(pdev->hHeap, cbBits);
    if (!bits) return TRUE;
    // Second pass: the bits (the engine's glyph memory lasts only until the next fetch).
    size_t at = 0;
    for (ULONG i = 0; i < n; ++i) {
        const GLYPHBITS* pgb = FetchGlyph(pfo, handles[i]);
        if (!pgb || pgb->sizlBitmap.cx != pos[i].cx || pgb->sizlBitmap.cy != pos[i].cy) return FALSE;
        size_t cb = 0;
        GlyphBytes(pos[i].cx, pos[i].cy, cb);
        std::memcpy(bits.Get() + at, pgb->aj, cb);
        at += cb;
    }

    const TextRecord text = MakeTextRecord(n, pstro->flAccel, ToRect(pstro->rclBkGround));
    ClipView cv{};
    if (pco) cv = ViewOf(*pco);
    const ClipSummary summary = MakeClipSummary(pco ? &cv : nullptr);
    const uint32_t color = pboFore ? pboFore->iSolidColor : 0;
    pfn(&color, &summary, &text, pos, bits.Get());
    return TRUE;
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) noexcept
{
    CLockScope lock;
    if (!RenderFn<PFN_SlpStrokePath>(kFnStrokePath)) return FALSE;
    CPdev* pdev = DocumentPdev(pso);
    return pdev ? ForwardPath(*pdev, ppo, pco, pbo, mix) : FALSE;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) noexcept
{
    CLockScope lock;
    if (!RenderFn<PFN_SlpStrokePath>(kFnStrokePath)) return FALSE;
    CPdev* pdev = DocumentPdev(pso);
    return pdev ? ForwardPath(*pdev, ppo, pco, pbo, mix) : FALSE;
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) noexcept
{
    // The engine then splits it into a fill and a stroke.
    return FALSE;
}

} // extern "C"
