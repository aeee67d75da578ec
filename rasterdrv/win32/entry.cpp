// Entry points the graphics engine calls first: the user-mode query and enabling and
// disabling the driver. The drawing functions join the table as the device is built.
#include <windows.h>
#include <winddi.h>

namespace {
CRITICAL_SECTION g_csDriver;
bool g_bCsReady = false;

// Filled in as the device and drawing functions arrive.
DRVFN g_DrvFnTable[] = {
    {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(&DrvDisableDriver)},
};
} // namespace

extern "C" {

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
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    pded->c = sizeof g_DrvFnTable / sizeof g_DrvFnTable[0];
    pded->pdrvfn = g_DrvFnTable;
    if (!g_bCsReady) {
        InitializeCriticalSection(&g_csDriver);
        g_bCsReady = true;
    }
    return TRUE;
}

VOID APIENTRY DrvDisableDriver() noexcept
{
    if (g_bCsReady) {
        DeleteCriticalSection(&g_csDriver);
        g_bCsReady = false;
    }
}

} // extern "C"
