// Entry points the graphics engine calls first: the user-mode query, enabling and disabling
// the driver with its function table; the process-wide state and the rendering library.
#include "rasterdrv/model/constants.h"
#include "rasterdrv/win32/driver.h"
#include <initializer_list>

namespace vumo::rasterdrv {

namespace {

HINSTANCE g_hModule = nullptr;
// The surface lock's state and the library's document, guarded by g_csSurface. A thread
// waits for the lock on g_cvSurface, which is woken whenever the holder changes.
CRITICAL_SECTION g_csSurface;
CONDITION_VARIABLE g_cvSurface = CONDITION_VARIABLE_INIT;
int g_nScopeDepth = 0;                // entries of the thread inside g_csSurface
CPdev* g_pSurfaceHolder = nullptr;    // the PDEV that holds the lock (and owns the document)
CPdev* g_pSurfaceSuccessor = nullptr; // new PDEV of a reset of the holder
HMODULE g_hRenderLib = nullptr;
void* g_hDocument = nullptr;

DWORD LastThread(const CPdev& pdev)
{
    return DWORD(pdev.lLastThread);
}

// A reset's new PDEV takes over from the old one: the document state goes with the lock.
// Without one, what DrvResetPDEV copied is forgotten: the document it was copied from is over.
void MoveDocument(CPdev& from, CPdev& to)
{
    ClearDocumentState(to);
    if (!(from.dwState & kStateDocStarted)) return;
    to.dwPageNumber = from.dwPageNumber;
    to.dwState |= (from.dwState & kStateDocument) | kStateResetInDoc;
    ClearDocumentState(from);
}

template <class F> PFN Fn(F* f)
{
    return reinterpret_cast<PFN>(reinterpret_cast<void*>(f));
}

// In the order the engine is told about them.
DRVFN g_DrvFnTable[] = {
    {INDEX_DrvEnablePDEV, Fn(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DrvDisableSurface)},
    {INDEX_DrvDisableDriver, Fn(&DrvDisableDriver)},
    {INDEX_DrvStartDoc, Fn(&DrvStartDoc)},
    {INDEX_DrvEndDoc, Fn(&DrvEndDoc)},
    {INDEX_DrvStartPage, Fn(&DrvStartPage)},
    {INDEX_DrvSendPage, Fn(&DrvSendPage)},
    {INDEX_DrvBitBlt, Fn(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn(&DrvCopyBits)},
    {INDEX_DrvTextOut, Fn(&DrvTextOut)},
    {INDEX_DrvStrokePath, Fn(&DrvStrokePath)},
    {INDEX_DrvFillPath, Fn(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(&DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, Fn(&DrvRealizeBrush)},
    {INDEX_DrvEscape, Fn(&DrvEscape)},
    {INDEX_DrvGetGlyphMode, Fn(&DrvGetGlyphMode)},
};
static_assert(sizeof g_DrvFnTable / sizeof g_DrvFnTable[0] == 21);

} // namespace

HINSTANCE ModuleHandle() noexcept
{
    return g_hModule;
}

CLockScope::CLockScope() noexcept
{
    EnterCriticalSection(&g_csSurface);
    ++g_nScopeDepth;
}

CLockScope::~CLockScope()
{
    --g_nScopeDepth;
    LeaveCriticalSection(&g_csSurface);
}

bool AcquireSurfaceLock(CPdev& pdev, SurfaceGrant& grant) noexcept
{
    const DWORD dwThread = GetCurrentThreadId();
    grant = SurfaceGrant{};
    for (;;) {
        if (pdev.hsurf) return false;
        if (!g_pSurfaceHolder) {
            grant.kind = SurfaceGrant::Free;
            g_pSurfaceHolder = &pdev;
            return true;
        }
        if (g_pSurfaceHolder == &pdev) {
            grant.kind = SurfaceGrant::Reserved; // its old PDEV went first
            return true;
        }
        if (g_pSurfaceSuccessor == &pdev) {
            CPdev& old = *g_pSurfaceHolder;
            grant = {SurfaceGrant::TakenOver, &old, old.dwState, old.dwPageNumber, pdev.dwState, pdev.dwPageNumber};
            MoveDocument(old, pdev);
            g_pSurfaceHolder = &pdev;
            g_pSurfaceSuccessor = nullptr;
            WakeAllConditionVariable(&g_cvSurface);
            return true;
        }
        // Waiting only makes sense while another thread is at work with the holder; a wait
        // inside a nested scope could not even let the state go.
        if (LastThread(*g_pSurfaceHolder) == dwThread || g_nScopeDepth != 1) return false;
        g_nScopeDepth = 0;
        SleepConditionVariableCS(&g_cvSurface, &g_csSurface, INFINITE);
        g_nScopeDepth = 1;
    }
}

void UndoSurfaceLock(CPdev& pdev, const SurfaceGrant& grant) noexcept
{
    switch (grant.kind) {
    case SurfaceGrant::Free:
        g_pSurfaceHolder = nullptr;
        WakeAllConditionVariable(&g_cvSurface);
        break;
    case SurfaceGrant::Reserved: break; // still reserved for it, with the document it carries on
    case SurfaceGrant::TakenOver:
        grant.pPrevious->dwState = grant.dwPrevState;
        grant.pPrevious->dwPageNumber = grant.dwPrevPage;
        pdev.dwState = grant.dwState;
        pdev.dwPageNumber = grant.dwPage;
        g_pSurfaceHolder = grant.pPrevious;
        g_pSurfaceSuccessor = &pdev;
        WakeAllConditionVariable(&g_cvSurface);
        break;
    }
}

void LeaveSurfaceLock(CPdev& pdev) noexcept
{
    if (g_pSurfaceHolder != &pdev) return;
    if (g_pSurfaceSuccessor && g_pSurfaceSuccessor != &pdev) {
        // Reserved for the reset's new PDEV, which carries the document on.
        MoveDocument(pdev, *g_pSurfaceSuccessor);
        g_pSurfaceHolder = g_pSurfaceSuccessor;
    } else {
        if (OwnsDocument(pdev)) EndDocument(pdev);
        ClearDocumentState(pdev);
        g_pSurfaceHolder = nullptr;
    }
    g_pSurfaceSuccessor = nullptr;
    WakeAllConditionVariable(&g_cvSurface);
}

bool HoldsSurfaceLock(const CPdev& pdev) noexcept
{
    return g_pSurfaceHolder == &pdev;
}

void HandOverSurfaceLock(CPdev& pdevOld, CPdev& pdevNew) noexcept
{
    if (g_pSurfaceHolder == &pdevOld && &pdevNew != &pdevOld && !pdevNew.hsurf) g_pSurfaceSuccessor = &pdevNew;
}

void ForgetSurfaceLockHandOver(const CPdev& pdev) noexcept
{
    if (g_pSurfaceSuccessor == &pdev) g_pSurfaceSuccessor = nullptr;
}

void ForgetSurfaceLockSuccessor() noexcept
{
    g_pSurfaceSuccessor = nullptr;
}

bool OwnsDocument(const CPdev& pdev) noexcept
{
    return g_pSurfaceHolder == &pdev && g_hDocument;
}

CPdev* DocumentPdev(SURFOBJ* pso) noexcept
{
    CPdev* pdev = SurfacePdev(pso);
    return pdev && OwnsDocument(*pdev) && pdev->hsurf && pso->hsurf == pdev->hsurf ? pdev : nullptr;
}

CPdev* ValidPdev(DHPDEV dhpdev) noexcept
{
    auto* p = reinterpret_cast<CPdev*>(dhpdev);
    if (!p || p->dwSigStart != kPdevSignature || p->dwSigEnd != kPdevSignature) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    InterlockedExchange(&p->lLastThread, LONG(GetCurrentThreadId()));
    return p;
}

CPdev* SurfacePdev(SURFOBJ* pso) noexcept
{
    if (!pso) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ValidPdev(pso->dhpdev);
}

bool LoadRenderLib() noexcept
{
    if (g_hRenderLib) return true;
    // Always the full path into the printer-driver directory: a bare name would let the
    // DLL search order pick up a planted library inside the spooler.
    // A fixed buffer: nothing on this path may throw inside the spooler.
    wchar_t szPath[MAX_PATH];
    size_t n = GetSystemDirectoryW(szPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    for (const char16_t* p : {kRenderLibSubDir, kRenderLibName}) {
        for (; *p; ++p) {
            if (n + 1 >= MAX_PATH) return false;
            szPath[n++] = wchar_t(*p);
        }
    }
    szPath[n] = L'\0';
    g_hRenderLib = LoadLibraryExW(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return g_hRenderLib != nullptr;
}

void UnloadRenderLib() noexcept
{
    if (g_hRenderLib) FreeLibrary(g_hRenderLib);
    g_hRenderLib = nullptr;
}

FARPROC RenderProc(const char* pszName) noexcept
{
    return g_hRenderLib ? GetProcAddress(g_hRenderLib, pszName) : nullptr;
}

void* DocumentHandle() noexcept
{
    return g_hDocument;
}
void SetDocumentHandle(void* hDoc) noexcept
{
    g_hDocument = hDoc;
}

BYTE* RowsBlock(CPdev& pdev, size_t cb) noexcept
{
    if (cb <= pdev.cbRows && pdev.pbRows) return pdev.pbRows;
    if (pdev.pbRows) HeapFree(pdev.hHeap, 0, pdev.pbRows);
    pdev.pbRows = static_cast<BYTE*>(HeapAlloc(pdev.hHeap, 0, cb ? cb : 1));
    pdev.cbRows = pdev.pbRows ? cb : 0;
    return pdev.pbRows;
}

CHeapBlock::CHeapBlock(HANDLE hHeap, size_t cb) noexcept
    : m_hHeap(hHeap), m_pb(static_cast<BYTE*>(HeapAlloc(hHeap, 0, cb ? cb : 1)))
{
}

CHeapBlock::~CHeapBlock()
{
    if (m_pb) HeapFree(m_hHeap, 0, m_pb);
}

} // namespace vumo::rasterdrv

using namespace vumo::rasterdrv;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) noexcept
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hModule = hInstance;
        InitializeCriticalSection(&g_csSurface);
        DisableThreadLibraryCalls(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH && lpReserved == nullptr) {
        // Unloaded while the process goes on: let the rendering library go too. At process
        // exit the loader ends every library itself.
        UnloadRenderLib();
        DeleteCriticalSection(&g_csSurface);
    }
    return TRUE;
}

BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) noexcept
{
    if (dwMode != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
    if (!pBuffer || cbBuf < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(pBuffer) = TRUE;
    return TRUE;
}

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) noexcept
{
    if (iEngineVersion < kEngineVersionMin || cj < kDriverEnableDataMin || !pded) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    pded->iDriverVersion = kDriverVersion;
    pded->c = sizeof g_DrvFnTable / sizeof g_DrvFnTable[0];
    pded->pdrvfn = g_DrvFnTable;
    return TRUE;
}

// The surface lock lives as long as the module (DllMain).
VOID APIENTRY DrvDisableDriver() noexcept { }

} // extern "C"
