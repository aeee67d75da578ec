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
    ClearDocumentState(pdev);
}

void ClearDocumentState(CPdev& pdev) noexcept
{
    if (pdev.pbRows) HeapFree(pdev.hHeap, 0, pdev.pbRows);
    pdev.pbRows = nullptr;
    pdev.cbRows = 0;
    pdev.dwState &= ~kStateDocument;
}

} // namespace vumo::rasterdrv

using namespace vumo::rasterdrv;

extern "C" {

BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) noexcept
{
    CPdev* pdev = SurfacePdev(pso);
    if (!pdev) return FALSE;
    CLockScope lock;
    // The library and its document belong to the device whose surface holds the lock.
    if (!HoldsSurfaceLock(*pdev) || !pdev->hsurf || pso->hsurf != pdev->hsurf) return FALSE;
    if (DocumentHandle()) {
        // The engine starts the document again on the new device of a reset inside it: the
        // job stays one document. Any other start inside an open document is refused.
        if (!(pdev->dwState & kStateResetInDoc)) return FALSE;
        pdev->dwState &= ~kStateResetInDoc;
        return TRUE;
    }
    // A new document on the old device of a reset: the reset is history, the new device no
    // longer takes this one over.
    ForgetSurfaceLockSuccessor();
    ClearDocumentState(*pdev);
    pdev->dwPageNumber = 0;
    if (!LoadRenderLib()) return FALSE;
    // The document counts as started only once the library has given it.
    const auto pfn = RenderFn<PFN_SplStartDoc>(kFnStartDoc);
    void* hDoc =
        pfn ? pfn(pdev->hPrinter, dwJobId, reinterpret_cast<const char16_t*>(pwszDocName), &pdev->settings) : nullptr;
    if (!hDoc) {
        UnloadRenderLib();
        return FALSE;
    }
    SetDocumentHandle(hDoc);
    pdev->dwState |= kStateDocStarted;
    return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* pso) noexcept
{
    CLockScope lock;
    CPdev* pdev = DocumentPdev(pso);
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
    CLockScope lock;
    CPdev* pdev = DocumentPdev(pso);
    if (!pdev) return FALSE;
    const bool bOpen = pdev->dwState & kStatePageOpen;
    pdev->dwState &= ~(kStatePageOpen | kStateInvertingRop);
    if (!bOpen) return FALSE;
    const auto pfn = RenderFn<PFN_SplEndPage>(kFnEndPage);
    return pfn ? BOOL(pfn(DocumentHandle())) : FALSE;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) noexcept
{
    CLockScope lock;
    CPdev* pdev = DocumentPdev(pso);
    if (!pdev) return SurfacePdev(pso) != nullptr;
    // The page was ended by DrvSendPage or never opened: only the document is ended here.
    pdev->dwState &= ~kStatePageOpen;
    EndDocument(*pdev);
    return TRUE;
}

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) noexcept
{
    if (iEsc != kEscapePostScriptData || cjIn == 0 || !pvIn) return 0;
    CLockScope lock;
    if (!DocumentPdev(pso)) return 0;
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
