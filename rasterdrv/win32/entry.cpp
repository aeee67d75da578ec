// Entry points the graphics engine calls first: the user-mode query, enabling and disabling
// the driver with its function table; the process-wide state and the rendering library.
#include "rasterdrv/model/constants.h"
#include "rasterdrv/win32/driver.h"
#include <initializer_list>

namespace vumo::rasterdrv {

namespace {

HINSTANCE g_hModule = nullptr;
// The surface lock's state, guarded by g_srwSurface, which is only held for moments and
// always released by the thread that took it.
SRWLOCK g_srwSurface = SRWLOCK_INIT;
CONDITION_VARIABLE g_cvSurface = CONDITION_VARIABLE_INIT;
const CPdev* g_pSurfaceHolder = nullptr;
DWORD g_dwHolderThread = 0;                 // the thread that enabled the holder's surface
const CPdev* g_pSurfaceSuccessor = nullptr; // new PDEV of a reset inside the holder's document
HMODULE g_hRenderLib = nullptr;
void* g_hDocument = nullptr;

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

bool AcquireSurfaceLock(const CPdev& pdev) noexcept
{
    const DWORD dwThread = GetCurrentThreadId();
    bool bAcquired = false;
    AcquireSRWLockExclusive(&g_srwSurface);
    for (;;) {
        // Free, reserved for this PDEV by a reset, or handed over while the old surface is
        // still enabled.
        if (!g_pSurfaceHolder || (g_pSurfaceHolder == &pdev && !pdev.hsurf) || g_pSurfaceSuccessor == &pdev) {
            bAcquired = true;
            break;
        }
        if (g_pSurfaceHolder == &pdev || g_dwHolderThread == dwThread) break;
        SleepConditionVariableSRW(&g_cvSurface, &g_srwSurface, INFINITE, 0);
    }
    if (bAcquired) {
        g_pSurfaceHolder = &pdev;
        g_dwHolderThread = dwThread;
        g_pSurfaceSuccessor = nullptr;
    }
    ReleaseSRWLockExclusive(&g_srwSurface);
    return bAcquired;
}

void ReleaseSurfaceLock(const CPdev& pdev) noexcept
{
    AcquireSRWLockExclusive(&g_srwSurface);
    if (g_pSurfaceHolder == &pdev) {
        // A reset's new PDEV keeps the lock reserved for the rest of the document.
        g_pSurfaceHolder = g_pSurfaceSuccessor;
        g_dwHolderThread = 0;
        g_pSurfaceSuccessor = nullptr;
        if (!g_pSurfaceHolder) WakeAllConditionVariable(&g_cvSurface);
    }
    ReleaseSRWLockExclusive(&g_srwSurface);
}

bool HoldsSurfaceLock(const CPdev& pdev) noexcept
{
    AcquireSRWLockShared(&g_srwSurface);
    const bool bHolds = g_pSurfaceHolder == &pdev;
    ReleaseSRWLockShared(&g_srwSurface);
    return bHolds;
}

void HandOverSurfaceLock(const CPdev& pdevOld, const CPdev* pdevNew) noexcept
{
    AcquireSRWLockExclusive(&g_srwSurface);
    if (g_pSurfaceHolder == &pdevOld) g_pSurfaceSuccessor = pdevNew;
    ReleaseSRWLockExclusive(&g_srwSurface);
}

bool SurfaceLockHandedOver(const CPdev& pdev) noexcept
{
    AcquireSRWLockShared(&g_srwSurface);
    const bool bHandedOver = g_pSurfaceHolder == &pdev && g_pSurfaceSuccessor;
    ReleaseSRWLockShared(&g_srwSurface);
    return bHandedOver;
}

void ForgetSurfaceLockHandOver(const CPdev& pdev) noexcept
{
    AcquireSRWLockExclusive(&g_srwSurface);
    if (g_pSurfaceSuccessor == &pdev) g_pSurfaceSuccessor = nullptr;
    ReleaseSRWLockExclusive(&g_srwSurface);
}

CPdev* ValidPdev(DHPDEV dhpdev) noexcept
{
    auto* p = reinterpret_cast<CPdev*>(dhpdev);
    if (!p || p->dwSigStart != kPdevSignature || p->dwSigEnd != kPdevSignature) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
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
        DisableThreadLibraryCalls(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH && lpReserved == nullptr) {
        // Unloaded while the process goes on: let the rendering library go too. At process
        // exit the loader ends every library itself.
        UnloadRenderLib();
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

// The surface lock is initialised statically and needs no deleting.
VOID APIENTRY DrvDisableDriver() noexcept { }

} // extern "C"
