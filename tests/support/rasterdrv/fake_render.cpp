// A rendering library for the raster engine's tests (VumUmqbl.dll, never shipped): it exports
// the eleven functions the driver calls and appends each call, with its arguments and the
// bytes of its records in hex, as one line to the file named by VUMO_FAKE_RENDER_LOG (nothing
// is written when that is not set). VUMO_FAKE_RENDER_NO_DOC=1 makes SplStartDoc fail and
// VUMO_FAKE_RENDER_NO_PAGE=1 SplStartPage; with VUMO_FAKE_RENDER_TAKE_ONLY=1 (read when the
// library is loaded) the bitmap bits are taken without being read, for the benchmark. Each document started while the library stays
// loaded gets the next handle (0xD0C, 0xD0D, ...). Every call is also reported to the ledger
// of the fake engine (which outlives the library's loads), and the ledger's FakeRender_FailNext
// makes the named call fail. Built a second time without SlpCopyBits for the missing-function
// case.
#include "rasterdrv/model/records.h"
#include "tests/support/rasterdrv/fake_engine.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

using namespace vumo::rasterdrv;

namespace {

FILE* g_log = nullptr;
uint32_t g_checksum = 0; // the bits are read as a real library would
uintptr_t g_nextDoc = 0xD0C;
bool g_bTakeOnly = false;

bool EnvFlag(const wchar_t* name)
{
    wchar_t v[4];
    return GetEnvironmentVariableW(name, v, 4) == 1 && v[0] == L'1';
}

void Open()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"VUMO_FAKE_RENDER_LOG", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) g_log = _wfopen(path, L"ab");
}

std::string Hex(const void* p, size_t cb)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    if (!p) return "null";
    s.reserve(cb * 2);
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < cb; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

void Line(const std::string& text)
{
    if (!g_log) return;
    std::fputs(text.c_str(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

void Touch(const uint8_t* p, size_t cb)
{
    uint32_t sum = g_checksum;
    for (size_t i = 0; i < cb; i += 64) sum = sum * 31 + p[i];
    g_checksum = sum;
}

std::string Clip(const ClipRecord* c)
{
    if (!c) return "null";
    std::string s =
        std::to_string(c->bMore) + "," + std::to_string(c->c) + ":" + Hex(c->arcl, size_t(c->c) * sizeof(Rect32));
    // Every byte after the counted rectangles is zero.
    const auto* tail = reinterpret_cast<const uint8_t*>(c->arcl + c->c);
    const auto* end = reinterpret_cast<const uint8_t*>(c + 1);
    for (; tail < end; ++tail)
        if (*tail) return s + "+dirty";
    return s;
}

std::string Xlate(const XlateHeader* x)
{
    if (!x) return "null";
    // With no translation the whole header is zeros but for the source palette type.
    if (x->pEntries == 0) return Hex(x, sizeof *x) + " entries=none";
    const bool behind = x->pEntries == uint64_t(reinterpret_cast<uintptr_t>(x + 1));
    return Hex(x, offsetof(XlateHeader, pEntries)) + (behind ? " entries=behind:" : " entries=elsewhere:") +
        (behind ? Hex(x + 1, size_t(x->cEntries) * 4) : std::string());
}

std::string Source(const BitmapDesc* d, const XlateHeader* x, const Rect32* r, const Rect32* s, const uint8_t* b,
                   const ClipRecord* c)
{
    FakeRender_Draw();
    const size_t cb = d ? size_t(d->lDelta < 0 ? -int64_t(d->lDelta) : d->lDelta) * size_t(d->cy) : 0;
    if (b && !g_bTakeOnly) Touch(b, cb);
    if (!g_log) return {};
    return " desc=" + Hex(d, sizeof *d) + " xlate=" + Xlate(x) + " rect=" + Hex(r, sizeof *r) +
        " src=" + Hex(s, sizeof *s) + " bits=" + Hex(b, cb) + " clip=" + Clip(c);
}

std::string Ptr(const void* p)
{
    return std::to_string(uintptr_t(p));
}

} // namespace

#define FAKE_API extern "C" __declspec(dllexport)

FAKE_API void* SplStartDoc(void* hPrinter, uint32_t dwJobId, const char16_t* pwszDocName, DriverSettings* pSettings)
{
    std::string name;
    for (const char16_t* p = pwszDocName; p && *p; ++p) name += char(*p < 0x80 ? *p : '?');
    Line("SplStartDoc printer=" + Ptr(hPrinter) + " job=" + std::to_string(dwJobId) + " name=" + name +
         " settings=" + Hex(pSettings, sizeof *pSettings));
    if (EnvFlag(L"VUMO_FAKE_RENDER_NO_DOC") || FakeRender_Fails("SplStartDoc")) return nullptr;
    void* hDoc = reinterpret_cast<void*>(g_nextDoc++);
    FakeRender_Started(hDoc, dwJobId);
    return hDoc;
}

FAKE_API int SplStartPage(void* hDoc)
{
    Line("SplStartPage doc=" + Ptr(hDoc));
    FakeRender_Call("SplStartPage", hDoc);
    return EnvFlag(L"VUMO_FAKE_RENDER_NO_PAGE") || FakeRender_Fails("SplStartPage") ? 0 : 1;
}

FAKE_API int SplEndPage(void* hDoc)
{
    Line("SplEndPage doc=" + Ptr(hDoc));
    FakeRender_Call("SplEndPage", hDoc);
    return FakeRender_Fails("SplEndPage") ? 0 : 1;
}

FAKE_API int SplEndDoc(void* hDoc)
{
    Line("SplEndDoc doc=" + Ptr(hDoc));
    FakeRender_Call("SplEndDoc", hDoc);
    return FakeRender_Fails("SplEndDoc") ? 0 : 1;
}

#ifndef VUMO_FAKE_RENDER_OMIT_COPYBITS
FAKE_API void SlpCopyBits(const BitmapDesc* d, const XlateHeader* x, const Rect32* r, const Rect32* s, const uint8_t* b,
                          const ClipRecord* c)
{
    const std::string args = Source(d, x, r, s, b, c);
    Line("SlpCopyBits" + args);
}
#endif

FAKE_API void SlpStretchBlt(const BitmapDesc* d, const XlateHeader* x, const Rect32* r, const Rect32* s,
                            const uint8_t* b, const ClipRecord* c)
{
    const std::string args = Source(d, x, r, s, b, c);
    Line("SlpStretchBlt" + args);
}

FAKE_API void SlpBitBlt(const uint32_t* pRop4, const BitmapDesc* d, const XlateHeader* x, const Rect32* r,
                        const Rect32* s, const uint8_t* b, const ClipRecord* c)
{
    const std::string args = Source(d, x, r, s, b, c);
    Line("SlpBitBlt rop=" + Hex(pRop4, 4) + args);
}

FAKE_API void SlpPatCopy(const uint32_t* pRop, const Rect32* r, const uint32_t* pColor, const uint32_t* pComplexity,
                         const BrushHeader* pBrush, const ClipRecord* c)
{
    FakeRender_Draw();
    const size_t cbBrush = pBrush ? pBrush->offColors + size_t(pBrush->cColors) * 4 : 0;
    Line("SlpPatCopy rop=" + Hex(pRop, 4) + " rect=" + Hex(r, sizeof *r) + " color=" + Hex(pColor, 4) +
         " complexity=" + Hex(pComplexity, 4) + " brush=" + Hex(pBrush, cbBrush) + " clip=" + Clip(c));
}

FAKE_API void SlpTextOut(const uint32_t* pColor, const ClipSummary* pClip, const TextRecord* pText,
                         const GlyphPosRecord* pPos, const uint8_t* pBits)
{
    FakeRender_Draw();
    const uint32_t n = pText ? pText->cGlyphs : 0;
    size_t cbBits = 0;
    for (uint32_t i = 0; pPos && i < n; ++i) cbBits += size_t((pPos[i].cx + 7) / 8) * size_t(pPos[i].cy);
    Line("SlpTextOut color=" + Hex(pColor, 4) + " clip=" + Hex(pClip, sizeof *pClip) + " text=" +
         Hex(pText, sizeof *pText) + " pos=" + Hex(pPos, size_t(n) * sizeof *pPos) + " bits=" + Hex(pBits, cbBits));
}

FAKE_API void SlpStrokePath(const ClipSummary* pClip, const uint32_t* pColor, const PathHeader* pPath,
                            const uint8_t* pZero1, const uint8_t* pZero2)
{
    FakeRender_Draw();
    const size_t cbPath = pPath ? sizeof *pPath + size_t(pPath->cPoints) * sizeof(PointFix) : 0;
    Line("SlpStrokePath clip=" + Hex(pClip, sizeof *pClip) + " color=" + Hex(pColor, 4) + " path=" +
         Hex(pPath, cbPath) + " zero=" + Hex(pZero1, kStrokeZeroRecordBytes) + Hex(pZero2, kStrokeZeroRecordBytes));
}

FAKE_API uint32_t SlpEscape(const uint32_t* pEscape, const uint32_t* pcjIn, const void* pvIn, uint32_t* pcjOut,
                            void* pvOut)
{
    FakeRender_Draw();
    Line("SlpEscape escape=" + std::to_string(*pEscape) + " in=" + Hex(pvIn, *pcjIn) +
         " out=" + std::to_string(*pcjOut));
    return *pcjIn;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        FakeRender_Loaded();
        Open();
        g_bTakeOnly = EnvFlag(L"VUMO_FAKE_RENDER_TAKE_ONLY");
    }
    // At process exit the fake engine may be gone already; only an unload is reported.
    if (dwReason == DLL_PROCESS_DETACH && lpReserved == nullptr) FakeRender_Unloaded();
    if (dwReason == DLL_PROCESS_DETACH && g_log) {
        std::fclose(g_log);
        g_log = nullptr;
    }
    return TRUE;
}
