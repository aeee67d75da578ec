// The fake graphics engine behind the raster engine's tests (see fake_engine.h).
#define VUMO_FAKE_ENGINE_BUILD
#include "tests/support/rasterdrv/fake_engine.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Surfaces are found again by handle through SurfaceOf. so.pvBits and so.pvScan0 point into bits,
// so bits must not be resized once they are set.
struct FakeSurface {
    SURFOBJ so{};
    std::vector<BYTE> bits;
};
// The engine object must stay the first member, here and in the brush, path, font, string and
// translation types: the functions below cast the pointer they receive back to the whole struct.
// Such a pointer must therefore come from the matching FakeEng_Create function.
struct FakeClip {
    CLIPOBJ co{};
    std::vector<RECTL> rects;
    size_t next = 0;
};
struct FakeXlate {
    XLATEOBJ xo{};
    std::vector<ULONG> table;
    bool vectorOnly = false;
    bool swapRedBlue = false;
};
struct FakeBrush {
    BRUSHOBJ bo{};
    std::vector<BYTE> realized;
    SURFOBJ* pattern = nullptr;
    ULONG hatch = 0;
    XLATEOBJ* xlate = nullptr;
};
// subpaths and flags run in parallel: entry i of one belongs to entry i of the other. next is the
// enumeration's position.
struct FakePath {
    PATHOBJ po{};
    std::vector<std::vector<POINTFIX>> subpaths;
    std::vector<FLONG> flags;
    size_t next = 0;
};
struct FakeGlyph {
    std::vector<BYTE> block; // GLYPHBITS with its bits
};
// gd is the one answer buffer of FONTOBJ_cGetGlyphs, so each successful lookup overwrites the one
// before it.
struct FakeFont {
    FONTOBJ fo{};
    std::map<HGLYPH, FakeGlyph> glyphs;
    GLYPHDATA gd{};
};
struct FakeString {
    STROBJ so{};
    std::vector<GLYPHPOS> gp;
    size_t next = 0;
};

// Guards the object lists, the log and the failure requests. The enumeration functions do not take
// it, so one object must not be enumerated from two threads at once.
std::recursive_mutex g_lock;
std::string g_log;
// A set, so asking twice for the same function before it is called still arms a single failure.
std::set<std::string> g_failNext;
std::map<std::string, int> g_failed; // calls failed on request, by function
std::vector<std::unique_ptr<FakeSurface>> g_surfaces;
std::vector<std::unique_ptr<FakeClip>> g_clips;
std::vector<std::unique_ptr<FakeXlate>> g_xlates;
std::vector<std::unique_ptr<FakeBrush>> g_brushes;
std::vector<std::unique_ptr<FakePath>> g_paths;
std::vector<std::unique_ptr<FakeFont>> g_fonts;
std::vector<std::unique_ptr<FakeString>> g_strings;
std::map<HDEV, DHPDEV> g_devices;
std::set<HPALETTE> g_palettes;
std::set<HSURF> g_deviceSurfaces;
// One counter feeds both handles and iUniq values. It starts above 0, so no handle is null, and
// FakeEng_FreeAll does not reset it, so a handle left from before cannot match a new object.
ULONG_PTR g_nextHandle = 0x1000;
PFN g_pfnRealize = nullptr;
SURFOBJ* g_psoRealizeTarget = nullptr;

// The caller holds g_lock. A line longer than 255 characters is cut off.
void Log(const char* fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    g_log += line;
    g_log += '\n';
}

// Takes the request away as it answers, so only the next call fails and the one after works again.
// The caller holds g_lock.
bool Fails(const char* name)
{
    if (g_failNext.erase(name) == 0) return false;
    ++g_failed[name];
    return true;
}

// The rendering library's ledger (see fake_engine.h).
struct RenderLedger {
    std::mutex lock;
    FakeRenderCounts counts{};
    std::map<void*, DWORD> open; // documents of the loaded library, with their job
    std::set<std::string> failNext;
    std::vector<std::pair<DWORD, DWORD>> jobs; // calling thread and job of each page and drawing call, since taken
} g_render;

// Each object is allocated on its own, so the pointers handed out stay valid while the list grows.
// They end with FakeEng_FreeAll.
template <class T> T* Keep(std::vector<std::unique_ptr<T>>& list)
{
    list.push_back(std::make_unique<T>());
    return list.back().get();
}

// Still finds a surface after EngDeleteSurface, which takes the handle out of the live set but
// keeps the object. The caller holds g_lock.
FakeSurface* SurfaceOf(HSURF hsurf)
{
    for (auto& s : g_surfaces)
        if (s->so.hsurf == hsurf) return s.get();
    return nullptr;
}

ULONG BitsPerPixel(ULONG iFormat)
{
    switch (iFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 32;
    }
}

} // namespace

// ---- Test host API ----------------------------------------------------------------------

FAKEENG_API const char* FakeEng_Log()
{
    // Points into the log itself, so the text must be copied before the next engine call that logs
    // or clears.
    return g_log.c_str();
}
FAKEENG_API void FakeEng_ClearLog()
{
    std::lock_guard l(g_lock);
    g_log.clear();
}
FAKEENG_API void FakeEng_FailNext(const char* pszFunction)
{
    std::lock_guard l(g_lock);
    g_failNext.insert(pszFunction);
}
FAKEENG_API int FakeEng_LivePalettes()
{
    return int(g_palettes.size());
}
// Counts only surfaces made by EngCreateDeviceSurface and not yet deleted; bitmaps the test
// creates are left out.
FAKEENG_API int FakeEng_LiveSurfaces()
{
    return int(g_deviceSurfaces.size());
}

// Lets a test check that a requested failure was really reached, not merely armed. The count runs
// until FakeEng_FreeAll.
FAKEENG_API int FakeEng_Failed(const char* pszFunction)
{
    std::lock_guard l(g_lock);
    const auto it = g_failed.find(pszFunction);
    return it == g_failed.end() ? 0 : it->second;
}

// Every engine object handed out so far becomes invalid. The brush callback set by
// FakeEng_SetRealizeBrush stays in force.
FAKEENG_API void FakeEng_FreeAll()
{
    std::lock_guard l(g_lock);
    g_failed.clear();
    g_surfaces.clear();
    g_clips.clear();
    g_xlates.clear();
    g_brushes.clear();
    g_paths.clear();
    g_fonts.clear();
    g_strings.clear();
    g_devices.clear();
    g_palettes.clear();
    g_deviceSurfaces.clear();
    g_failNext.clear();
    g_log.clear();
}

// Ties a new handle to the driver's own device pointer; EngAssociateSurface looks it up and fails
// for handles not made here.
FAKEENG_API HDEV FakeEng_NewDevice(DHPDEV dhpdev)
{
    std::lock_guard l(g_lock);
    auto hdev = reinterpret_cast<HDEV>(g_nextHandle++);
    g_devices[hdev] = dhpdev;
    return hdev;
}

FAKEENG_API SURFOBJ* FakeEng_SurfObj(HSURF hsurf)
{
    std::lock_guard l(g_lock);
    FakeSurface* s = SurfaceOf(hsurf);
    return s ? &s->so : nullptr;
}

// Must be called before a pattern brush is first fetched, since BRUSHOBJ_pvGetRbrush returns null
// without a callback.
FAKEENG_API void FakeEng_SetRealizeBrush(PFN pfnRealize, SURFOBJ* psoTarget)
{
    g_pfnRealize = pfnRealize;
    g_psoRealizeTarget = psoTarget;
}

FAKEENG_API SURFOBJ* FakeEng_CreateBitmap(LONG cx, LONG cy, ULONG iFormat, BOOL bTopDown)
{
    std::lock_guard l(g_lock);
    FakeSurface* s = Keep(g_surfaces);
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes.
    const LONG stride = LONG(((ULONG(cx) * BitsPerPixel(iFormat) + 31) / 32) * 4);
    s->bits.assign(size_t(stride) * size_t(cy), 0);
    SURFOBJ& so = s->so;
    so.hsurf = reinterpret_cast<HSURF>(g_nextHandle++);
    so.sizlBitmap = {cx, cy};
    so.cjBits = ULONG(s->bits.size());
    so.pvBits = s->bits.data();
    // pvScan0 is the top row in both layouts, so row y is at pvScan0 + y * lDelta. Bottom-up, with
    // 32-byte rows and cy 3, it starts at offset 64 and lDelta is -32. This needs cy of at least
    // 1.
    so.pvScan0 = bTopDown ? s->bits.data() : s->bits.data() + size_t(stride) * size_t(cy - 1);
    so.lDelta = bTopDown ? stride : -stride;
    so.iUniq = ULONG(g_nextHandle++);
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = bTopDown ? BMF_TOPDOWN : 0;
    return &so;
}

// Has a size and a format but no pixel memory: pvBits and pvScan0 stay null.
FAKEENG_API SURFOBJ* FakeEng_CreateDeviceBitmap(LONG cx, LONG cy)
{
    std::lock_guard l(g_lock);
    FakeSurface* s = Keep(g_surfaces);
    s->so.hsurf = reinterpret_cast<HSURF>(g_nextHandle++);
    s->so.sizlBitmap = {cx, cy};
    s->so.iType = STYPE_DEVBITMAP;
    s->so.iBitmapFormat = BMF_24BPP;
    return &s->so;
}

FAKEENG_API CLIPOBJ* FakeEng_CreateClip(BYTE iDComplexity, const RECTL* prclBounds, const RECTL* prcl, ULONG c)
{
    std::lock_guard l(g_lock);
    FakeClip* k = Keep(g_clips);
    k->co.iUniq = ULONG(g_nextHandle++);
    // The bounds are taken as given and not worked out from the rectangles; without them they stay
    // all zero.
    if (prclBounds) k->co.rclBounds = *prclBounds;
    k->co.iDComplexity = iDComplexity;
    k->co.iFComplexity = iDComplexity == DC_COMPLEX ? FC_RECT4 : FC_RECT;
    k->co.iMode = TC_RECTANGLES;
    k->rects.assign(prcl, prcl + c);
    return &k->co;
}

FAKEENG_API XLATEOBJ* FakeEng_CreateXlate(USHORT iSrcType, USHORT iDstType, const ULONG* pulTable, ULONG c,
                                          BOOL bVectorOnly, BOOL bSwapRedBlue)
{
    std::lock_guard l(g_lock);
    FakeXlate* x = Keep(g_xlates);
    x->table.assign(pulTable, pulTable + c);
    x->vectorOnly = bVectorOnly;
    x->swapRedBlue = bSwapRedBlue;
    x->xo.iUniq = ULONG(g_nextHandle++);
    // With bVectorOnly the table is kept but not shown in flXlate or pulXlate, so the driver has
    // to fetch it through XLATEOBJ_piVector or translate colour by colour. cEntries still gives
    // its size.
    x->xo.flXlate = (c && !bVectorOnly) ? XO_TABLE : 0;
    x->xo.iSrcType = iSrcType;
    x->xo.iDstType = iDstType;
    x->xo.cEntries = c;
    x->xo.pulXlate = (c && !bVectorOnly) ? x->table.data() : nullptr;
    return &x->xo;
}

FAKEENG_API BRUSHOBJ* FakeEng_CreateBrush(ULONG iSolidColor, SURFOBJ* psoPattern, ULONG iHatch, XLATEOBJ* pxlo)
{
    std::lock_guard l(g_lock);
    FakeBrush* b = Keep(g_brushes);
    b->bo.iSolidColor = iSolidColor;
    // The pattern and the translation are borrowed, not copied, and must live until the brush has
    // been realised.
    b->pattern = psoPattern;
    b->hatch = iHatch;
    b->xlate = pxlo;
    return &b->bo;
}

FAKEENG_API PATHOBJ* FakeEng_CreatePath(FLONG fl)
{
    std::lock_guard l(g_lock);
    FakePath* p = Keep(g_paths);
    p->po.fl = fl;
    return &p->po;
}

FAKEENG_API void FakeEng_PathAdd(PATHOBJ* ppo, FLONG flags, const POINTFIX* pptfx, ULONG c)
{
    auto* p = reinterpret_cast<FakePath*>(ppo);
    p->subpaths.emplace_back(pptfx, pptfx + c);
    p->flags.push_back(flags);
    // Counts the records added, not the single curves or lines inside them.
    p->po.cCurves = ULONG(p->subpaths.size());
}

FAKEENG_API FONTOBJ* FakeEng_CreateFont(FLONG flFontType)
{
    std::lock_guard l(g_lock);
    FakeFont* f = Keep(g_fonts);
    f->fo.iUniq = ULONG(g_nextHandle++);
    f->fo.flFontType = flFontType;
    return &f->fo;
}

FAKEENG_API void FakeEng_FontAddGlyph(FONTOBJ* pfo, HGLYPH hg, LONG xOrigin, LONG yOrigin, LONG cx, LONG cy,
                                      const BYTE* pjBits)
{
    auto* f = reinterpret_cast<FakeFont*>(pfo);
    // Rows are one bit per pixel, padded to whole bytes: 10 by 3 pixels take 2 * 3 = 6 bytes.
    const size_t cb = size_t((cx + 7) / 8) * size_t(cy);
    // Adding a glyph that the font already has replaces it.
    FakeGlyph& g = f->glyphs[hg];
    // The block is the header up to aj, then the rows, then one spare zero byte. A glyph without
    // pixels still gets a block, and pjBits is not read for it.
    g.block.assign(offsetof(GLYPHBITS, aj) + cb + 1, 0);
    auto* pgb = reinterpret_cast<GLYPHBITS*>(g.block.data());
    pgb->ptlOrigin = {xOrigin, yOrigin};
    pgb->sizlBitmap = {cx, cy};
    if (cb) std::memcpy(pgb->aj, pjBits, cb);
}

FAKEENG_API STROBJ* FakeEng_CreateString(const HGLYPH* phg, const POINTL* pptl, ULONG c, BOOL bOwnArray,
                                         const RECTL* prclBkGround, FLONG flAccel)
{
    std::lock_guard l(g_lock);
    FakeString* s = Keep(g_strings);
    for (ULONG i = 0; i < c; ++i) s->gp.push_back({phg[i], nullptr, pptl[i]});
    s->so.cGlyphs = c;
    s->so.flAccel = flAccel;
    if (prclBkGround) s->so.rclBkGround = *prclBkGround;
    // Without bOwnArray pgp is null and the driver has to walk the glyphs with STROBJ_bEnum.
    s->so.pgp = bOwnArray ? s->gp.data() : nullptr;
    return &s->so;
}

// ---- The rendering library's ledger ------------------------------------------------------

FAKEENG_API void FakeRender_Reset()
{
    std::lock_guard l(g_render.lock);
    g_render.counts = FakeRenderCounts{};
    // Documents still open are forgotten, not counted as lost; a later call with one of them
    // counts as a bad handle.
    g_render.open.clear();
    g_render.failNext.clear();
    g_render.jobs.clear();
}

FAKEENG_API void FakeRender_Counts(FakeRenderCounts* pCounts)
{
    std::lock_guard l(g_render.lock);
    *pCounts = g_render.counts;
}

FAKEENG_API void FakeRender_FailNext(const char* pszFunction)
{
    std::lock_guard l(g_render.lock);
    g_render.failNext.insert(pszFunction);
}

FAKEENG_API int FakeRender_TakeJobs(DWORD* pThreads, DWORD* pJobs, int cMax)
{
    std::lock_guard l(g_render.lock);
    int n = 0;
    for (const auto& [thread, job] : g_render.jobs) {
        // Entries beyond cMax are lost, because the whole list is cleared below: with 3 recorded
        // and cMax 2, the call returns 2 and the third is gone.
        if (n == cMax) break;
        pThreads[n] = thread;
        pJobs[n++] = job;
    }
    g_render.jobs.clear();
    return n;
}

FAKEENG_API BOOL FakeRender_Fails(const char* pszFunction)
{
    std::lock_guard l(g_render.lock);
    // One use per request, as in the engine's own list, but a hit is not counted.
    return g_render.failNext.erase(pszFunction) != 0;
}

FAKEENG_API void FakeRender_Loaded()
{
    std::lock_guard l(g_render.lock);
    ++g_render.counts.loads;
}

FAKEENG_API void FakeRender_Unloaded()
{
    std::lock_guard l(g_render.lock);
    // Documents not ended by the time the library goes are counted as lost, which has to happen
    // before the list is cleared.
    g_render.counts.lost += long(g_render.open.size());
    g_render.counts.open = 0;
    g_render.open.clear();
}

FAKEENG_API void FakeRender_Started(void* hDoc, DWORD dwJobId)
{
    std::lock_guard l(g_render.lock);
    ++g_render.counts.started;
    g_render.open[hDoc] = dwJobId;
    // Taken from the map's size, so starting the same handle again replaces its job without
    // raising the count.
    g_render.counts.open = long(g_render.open.size());
    if (g_render.counts.open > g_render.counts.maxOpen) g_render.counts.maxOpen = g_render.counts.open;
}

FAKEENG_API void FakeRender_Call(const char* pszFunction, void* hDoc)
{
    std::lock_guard l(g_render.lock);
    const auto it = g_render.open.find(hDoc);
    // Also catches a document that was already ended, as ending removes it from the map.
    if (it == g_render.open.end()) {
        ++g_render.counts.badHandle;
        return;
    }
    // Recorded before the erase below, which makes the iterator invalid; the ending call is thus
    // in the list too.
    g_render.jobs.emplace_back(GetCurrentThreadId(), it->second);
    if (std::strcmp(pszFunction, "SplEndDoc") == 0) {
        ++g_render.counts.ended;
        g_render.open.erase(it);
        g_render.counts.open = long(g_render.open.size());
    }
}

FAKEENG_API void FakeRender_Draw()
{
    std::lock_guard l(g_render.lock);
    // A drawing call names no document, so its job is known only while exactly one is open. With
    // none, or with two or more, it counts as outside.
    if (g_render.open.size() != 1) {
        ++g_render.counts.outside;
        return;
    }
    g_render.jobs.emplace_back(GetCurrentThreadId(), g_render.open.begin()->second);
}

// ---- Engine services the driver imports ------------------------------------------------------

extern "C" {

HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue)
{
    std::lock_guard l(g_lock);
    Log("EngCreatePalette %lu %lu", iMode, cColors);
    // The call is logged first, so an attempt that fails on request still shows in the log.
    if (Fails("EngCreatePalette")) return nullptr;
    auto h = reinterpret_cast<HPALETTE>(g_nextHandle++);
    g_palettes.insert(h);
    return h;
}

WINBOOL APIENTRY EngDeletePalette(HPALETTE hpal)
{
    std::lock_guard l(g_lock);
    if (Fails("EngDeletePalette")) return FALSE;
    // FALSE for a palette that is unknown or already deleted. A failure on request returns earlier
    // and leaves it live.
    return g_palettes.erase(hpal) != 0;
}

HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat)
{
    std::lock_guard l(g_lock);
    Log("EngCreateDeviceSurface %ldx%ld %lu", sizl.cx, sizl.cy, iFormatCompat);
    if (Fails("EngCreateDeviceSurface")) return nullptr;
    FakeSurface* s = Keep(g_surfaces);
    s->so.dhsurf = dhsurf;
    s->so.hsurf = reinterpret_cast<HSURF>(g_nextHandle++);
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    g_deviceSurfaces.insert(s->so.hsurf);
    return s->so.hsurf;
}

WINBOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks)
{
    std::lock_guard l(g_lock);
    Log("EngAssociateSurface 0x%lx", flHooks);
    FakeSurface* s = SurfaceOf(hsurf);
    const auto dev = g_devices.find(hdev);
    // Fails comes first in the condition, so a requested failure is used up even when the surface
    // or device is unknown.
    if (Fails("EngAssociateSurface") || !s || dev == g_devices.end()) return FALSE;
    s->so.hdev = hdev;
    s->so.dhpdev = dev->second;
    return TRUE;
}

WINBOOL APIENTRY EngDeleteSurface(HSURF hsurf)
{
    std::lock_guard l(g_lock);
    Log("EngDeleteSurface");
    if (Fails("EngDeleteSurface")) return FALSE;
    // Only the live set changes; the SURFOBJ stays readable until FakeEng_FreeAll.
    return g_deviceSurfaces.erase(hsurf) != 0;
}

WINBOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor)
{
    std::lock_guard l(g_lock);
    // Only logs the rectangle, which must not be null, and the colour; no pixels change.
    Log("EngEraseSurface %ld,%ld,%ld,%ld 0x%06lx", prcl->left, prcl->top, prcl->right, prcl->bottom, iColor);
    return !Fails("EngEraseSurface");
}

WINBOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                           ROP4 rop4)
{
    std::lock_guard l(g_lock);
    // Nothing is drawn: the log line and the return value are the whole effect.
    Log("EngBitBlt 0x%lx", rop4);
    return !Fails("EngBitBlt");
}

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, WINBOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit)
{
    auto* k = reinterpret_cast<FakeClip*>(pco);
    k->next = 0;
    // The full number of rectangles, whatever cLimit says; type and direction are ignored too.
    return ULONG(k->rects.size());
}

WINBOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pv)
{
    auto* k = reinterpret_cast<FakeClip*>(pco);
    auto* er = reinterpret_cast<ENUMRECTS*>(pv);
    // The buffer starts with the count, and the rest holds 16-byte rectangles: 36 bytes leave room
    // for (36 - 4) / 16 = 2.
    const size_t room = cj >= sizeof(ULONG) ? (cj - sizeof(ULONG)) / sizeof(RECTL) : 0;
    ULONG c = 0;
    while (c < room && k->next < k->rects.size()) er->arcl[c++] = k->rects[k->next++];
    er->c = c;
    // TRUE means more follow, so the last batch comes with FALSE and must still be used: 5
    // rectangles with room for 2 arrive as 2, 2 and 1. A buffer with room for none gets TRUE and a
    // count of 0 without advancing.
    return k->next < k->rects.size();
}

ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor)
{
    auto* x = reinterpret_cast<FakeXlate*>(pxlo);
    // The table goes first; an index past its end falls through to the swap or comes back
    // unchanged.
    if (!x->table.empty() && iColor < x->table.size()) return x->table[iColor];
    // Swaps the lowest and third bytes and drops the top one: 0x112233 becomes 0x332211.
    if (x->swapRedBlue) return ((iColor & 0xFF) << 16) | (iColor & 0xFF00) | ((iColor >> 16) & 0xFF);
    return iColor;
}

ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo)
{
    auto* x = reinterpret_cast<FakeXlate*>(pxlo);
    return x->table.empty() ? nullptr : x->table.data();
}

PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj)
{
    std::lock_guard l(g_lock);
    if (Fails("BRUSHOBJ_pvAllocRbrush")) return nullptr;
    auto* b = reinterpret_cast<FakeBrush*>(pbo);
    // The non-zero fill makes bytes the driver forgets to write stand out from cleared memory.
    b->realized.assign(cj, 0xCD);
    return b->realized.data();
}

PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo)
{
    auto* b = reinterpret_cast<FakeBrush*>(pbo);
    // A brush is realised once; later calls return the kept result without asking the driver
    // again.
    if (b->bo.pvRbrush) return b->bo.pvRbrush;
    if (!b->pattern || !g_pfnRealize) return nullptr;
    // The engine asks the driver to realise the brush, then keeps the result.
    using Realize = BOOL(APIENTRY*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
    const auto pfn = reinterpret_cast<Realize>(reinterpret_cast<void*>(g_pfnRealize));
    // A refusal is not remembered, so the next call asks again.
    if (!pfn(pbo, g_psoRealizeTarget, b->pattern, nullptr, b->xlate, b->hatch)) return nullptr;
    // The callback has to call BRUSHOBJ_pvAllocRbrush on this brush, as that is what fills
    // realized.
    b->bo.pvRbrush = b->realized.data();
    return b->bo.pvRbrush;
}

VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo)
{
    reinterpret_cast<FakePath*>(ppo)->next = 0;
}

WINBOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd)
{
    auto* p = reinterpret_cast<FakePath*>(ppo);
    // Calling on after the last record is allowed and gives an empty one.
    if (p->next >= p->subpaths.size()) {
        *ppd = PATHDATA{};
        return FALSE;
    }
    auto& pts = p->subpaths[p->next];
    ppd->flags = p->flags[p->next];
    ppd->count = ULONG(pts.size());
    ppd->pptfx = pts.data();
    ++p->next;
    // The last record comes with FALSE, so the caller must use what it got before it tests the
    // result.
    return p->next < p->subpaths.size();
}

ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph)
{
    auto* f = reinterpret_cast<FakeFont*>(pfo);
    const auto it = f->glyphs.find(*phg);
    // Serves one glyph per call and only as bits. phg has been read by then, so it must be valid
    // even for a call that is turned down.
    if (iMode != FO_GLYPHBITS || cGlyph != 1 || it == f->glyphs.end()) return 0;
    f->gd = GLYPHDATA{};
    f->gd.hg = *phg;
    f->gd.gdf.pgb = reinterpret_cast<GLYPHBITS*>(it->second.block.data());
    *ppvGlyph = &f->gd;
    return 1;
}

VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro)
{
    reinterpret_cast<FakeString*>(pstro)->next = 0;
}

WINBOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos)
{
    auto* s = reinterpret_cast<FakeString*>(pstro);
    const size_t left = s->gp.size() - s->next;
    // At most 2 glyphs per call, so a driver that does not loop loses the rest: 5 glyphs come as
    // 2, 2 and 1, the last with FALSE.
    const size_t c = left < 2 ? left : 2;
    *pc = ULONG(c);
    *ppgpos = c ? s->gp.data() + s->next : nullptr;
    s->next += c;
    return s->next < s->gp.size();
}

} // extern "C"
