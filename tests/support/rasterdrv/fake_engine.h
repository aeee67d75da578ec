// A graphics engine of our own for the raster engine's tests (fakeeng.dll): it serves the
// Eng*, BRUSHOBJ_*, CLIPOBJ_*, FONTOBJ_*, PATHOBJ_*, STROBJ_* and XLATEOBJ_* services the
// driver imports, and lets the test host build the engine objects a drawing call receives.
// Wine's gdi32 has none of these services. Objects live until FakeEng_FreeAll.
#pragma once
#include <windows.h>
#include <winddi.h>

#ifdef VUMO_FAKE_ENGINE_BUILD
#define FAKEENG_API extern "C" __declspec(dllexport)
#else
#define FAKEENG_API extern "C" __declspec(dllimport)
#endif

// Engine calls the driver made that have no object to show for them, one line each
// ("EngCreateDeviceSurface 1212x1818 5", "EngAssociateSurface 0x4eb", "EngBitBlt 0xcc66", ...).
FAKEENG_API const char* FakeEng_Log();
FAKEENG_API void FakeEng_ClearLog();
// The next call of the named engine function fails (an Eng* call, BRUSHOBJ_pvAllocRbrush).
// A failed EngDeleteSurface or EngDeletePalette keeps its object.
FAKEENG_API void FakeEng_FailNext(const char* pszFunction);
// How many calls of the named function failed on request since FakeEng_FreeAll.
FAKEENG_API int FakeEng_Failed(const char* pszFunction);
FAKEENG_API int FakeEng_LivePalettes();
FAKEENG_API int FakeEng_LiveSurfaces();
FAKEENG_API void FakeEng_FreeAll();

// A device: DrvCompletePDEV gets this HDEV; surfaces associated with it carry `dhpdev`.
FAKEENG_API HDEV FakeEng_NewDevice(DHPDEV dhpdev);
FAKEENG_API SURFOBJ* FakeEng_SurfObj(HSURF hsurf);
// The driver's DrvRealizeBrush, which BRUSHOBJ_pvGetRbrush calls for an unrealised brush.
FAKEENG_API void FakeEng_SetRealizeBrush(PFN pfnRealize, SURFOBJ* psoTarget);

// An engine bitmap with zeroed bits (rows DWORD-aligned; bottom-up unless `bTopDown`).
FAKEENG_API SURFOBJ* FakeEng_CreateBitmap(LONG cx, LONG cy, ULONG iFormat, BOOL bTopDown);
// A surface of another type (not an engine bitmap).
FAKEENG_API SURFOBJ* FakeEng_CreateDeviceBitmap(LONG cx, LONG cy);
// Clip of the given complexity; `prcl`/`c` are the rectangles a complex clip enumerates.
FAKEENG_API CLIPOBJ* FakeEng_CreateClip(BYTE iDComplexity, const RECTL* prclBounds, const RECTL* prcl, ULONG c);
// Colour translation: `pulTable` becomes pulXlate (or only the vector of XLATEOBJ_piVector
// when `bVectorOnly`); colours not in a table are mapped with red and blue exchanged when
// `bSwapRedBlue`, else unchanged.
FAKEENG_API XLATEOBJ* FakeEng_CreateXlate(USHORT iSrcType, USHORT iDstType, const ULONG* pulTable, ULONG c,
                                          BOOL bVectorOnly, BOOL bSwapRedBlue);
// A brush: solid colour (0xFFFFFFFF for a pattern brush), and the pattern, hatch and colour
// translation DrvRealizeBrush gets when the driver asks for the realisation.
FAKEENG_API BRUSHOBJ* FakeEng_CreateBrush(ULONG iSolidColor, SURFOBJ* psoPattern, ULONG iHatch, XLATEOBJ* pxlo);
FAKEENG_API PATHOBJ* FakeEng_CreatePath(FLONG fl);
FAKEENG_API void FakeEng_PathAdd(PATHOBJ* ppo, FLONG flags, const POINTFIX* pptfx, ULONG c);
FAKEENG_API FONTOBJ* FakeEng_CreateFont(FLONG flFontType);
FAKEENG_API void FakeEng_FontAddGlyph(FONTOBJ* pfo, HGLYPH hg, LONG xOrigin, LONG yOrigin, LONG cx, LONG cy,
                                      const BYTE* pjBits);
// A string of glyphs; without `bOwnArray` the driver must enumerate it (two glyphs a batch).
FAKEENG_API STROBJ* FakeEng_CreateString(const HGLYPH* phg, const POINTL* pptl, ULONG c, BOOL bOwnArray,
                                         const RECTL* prclBkGround, FLONG flAccel);

// ---- The fake rendering library's ledger ----------------------------------------------------
// VumUmqbl.dll is loaded and unloaded with every document, so what must outlive one load is
// kept here: the documents of the loaded library that are open, and what went wrong.
struct FakeRenderCounts {
    long loads;     // times the library was loaded
    long started;   // documents SplStartDoc gave
    long ended;     // SplEndDoc of an open document
    long open;      // documents open now
    long maxOpen;   // most documents open at one moment
    long badHandle; // page or document calls with a handle the loaded library did not give or has ended
    long outside;   // drawing calls while no document (or more than one) was open
    long lost;      // documents still open when the library was unloaded
};
FAKEENG_API void FakeRender_Reset();
FAKEENG_API void FakeRender_Counts(FakeRenderCounts* pCounts);
// The next call of the named library function fails: SplStartDoc gives no document,
// SplStartPage, SplEndPage and SplEndDoc answer 0 (SplEndDoc still ends its document).
FAKEENG_API void FakeRender_FailNext(const char* pszFunction);
// For each page, document-end and drawing call since the last take, in order: the calling
// thread and the job of the document it went to. At most `cMax` are copied, all are forgotten.
FAKEENG_API int FakeRender_TakeJobs(DWORD* pThreads, DWORD* pJobs, int cMax);

// Called by the fake library.
FAKEENG_API BOOL FakeRender_Fails(const char* pszFunction);
FAKEENG_API void FakeRender_Loaded();
FAKEENG_API void FakeRender_Unloaded();
FAKEENG_API void FakeRender_Started(void* hDoc, DWORD dwJobId);
FAKEENG_API void FakeRender_Call(const char* pszFunction, void* hDoc); // SplStartPage, SplEndPage, SplEndDoc
FAKEENG_API void FakeRender_Draw();                                    // every Slp* call
