// Documents and pages, escapes and the glyph mode: the calls that start and end documents and
// pages in the rendering library.
#include "rasterdrv/model/constants.h"
#include "rasterdrv/win32/driver.h"

namespace vumo::rasterdrv {

void EndDocument(CPdev& pdev) noexcept
{
    if (pdev.dwState & kStatePageOpen) {
        if (const auto pfn = RenderFn<PFN_SplEndPage>(kFnEndPage)) pfn(DocumentHandle());
    }
    if (const auto pfn = RenderFn<PFN_SplEndDoc>(kFnEndDoc)) pfn(DocumentHandle());
    UnloadRenderLib();
    SetDocumentHandle(nullptr);
}

} // namespace vumo::rasterdrv

using namespace vumo::rasterdrv;

namespace {

void ClearDocumentState(CPdev& pdev)
{
    if (pdev.pbRows) HeapFree(pdev.hHeap, 0, pdev.pbRows);
    pdev.pbRows = nullptr;
    pdev.cbRows = 0;
    pdev.dwState &= ~(kStateDocStarted | kStatePageStarted | kStatePageOpen | kStateResetInDoc | kStateInvertingRop);
}

} // namespace

extern "C" {

BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) noexcept
{
    CPdev* pdev = SurfacePdev(pso);
    // The library and its document belong to the device whose surface holds the lock.
    if (!pdev || !HoldsSurfaceLock(*pdev)) return FALSE;
    pdev->dwState |= kStateDocStarted;
    if (!(pdev->dwState & kStateResetInDoc)) {
        pdev->dwState &= ~(kStatePageStarted | kStatePageOpen);
        pdev->dwPageNumber = 0;
    }
    if (!LoadRenderLib()) return FALSE;
    const auto pfn = RenderFn<PFN_SplStartDoc>(kFnStartDoc);
    if (!pfn) return FALSE;
    SetDocumentHandle(pfn(pdev->hPrinter, dwJobId, reinterpret_cast<const char16_t*>(pwszDocName), &pdev->settings));
    return DocumentHandle() != nullptr;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* pso) noexcept
{
    CPdev* pdev = SurfacePdev(pso);
    if (!pdev) return FALSE;
    if (pdev->dwState & kStatePageOpen) return TRUE;
    // Open only once the library has started it, so that a refused page is asked for again
    // and never ended.
    const auto pfn = RenderFn<PFN_SplStartPage>(kFnStartPage);
    if (!pfn || !pfn(DocumentHandle())) return FALSE;
    pdev->dwState |= kStatePageOpen | kStatePageStarted;
    ++pdev->dwPageNumber;
    return TRUE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ* pso) noexcept
{
    CPdev* pdev = SurfacePdev(pso);
    if (!pdev) return FALSE;
    const bool bOpen = pdev->dwState & kStatePageOpen;
    pdev->dwState &= ~(kStatePageOpen | kStateInvertingRop);
    if (!bOpen) return FALSE;
    const auto pfn = RenderFn<PFN_SplEndPage>(kFnEndPage);
    return pfn ? BOOL(pfn(DocumentHandle())) : FALSE;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) noexcept
{
    CPdev* pdev = SurfacePdev(pso);
    if (!pdev) return FALSE;
    // The page was ended by DrvSendPage or never opened: only the document is ended here.
    pdev->dwState &= ~kStatePageOpen;
    if (HoldsSurfaceLock(*pdev)) {
        EndDocument(*pdev);
        HandOverSurfaceLock(*pdev, nullptr); // nothing left for a reset's new PDEV to carry on
    }
    ClearDocumentState(*pdev);
    return TRUE;
}

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) noexcept
{
    if (iEsc != kEscapePostScriptData || cjIn == 0 || !pvIn) return 0;
    if (!SurfacePdev(pso)) return 0;
    const auto pfn = RenderFn<PFN_SlpEscape>(kFnEscape);
    if (!pfn) return 0;
    const uint32_t esc = iEsc, in = cjIn;
    uint32_t out = cjOut;
    return pfn(&esc, &in, pvIn, &out, pvOut);
}

ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) noexcept
{
    return kGlyphModeBits;
}

} // extern "C"
