// Device entry points: the PDEV with its settings and printer data, GDIINFO and DEVINFO, the
// default palette and the device surface held under the process-wide lock.
#include "rasterdrv/model/device.h"
#include "rasterdrv/model/settings.h"
#include "rasterdrv/win32/driver.h"
#include <winspool.h>
#include <algorithm>
#include <cstring>
#include <cwchar>

// Creates, resets and destroys the PDEV and the device surface that drawing goes to. DrvEnablePDEV
// gives each PDEV a private heap, loads the printer data, merges the application's settings and
// reports the capabilities to the engine. DrvCompletePDEV then stores the engine's handle, which
// DrvEnableSurface needs to associate the surface. The surface is created under the process-wide
// lock, and a reset inside a document hands that lock to the new PDEV. Failed creation and normal
// disabling both end in ReleasePdev.
static_assert(sizeof(DEVMODEW) == sizeof(vumo::rasterdrv::DevModeW));
// Raw DEVMODEW bytes are later read through the model's DevModeW, so the field offsets have to
// agree as well as the total size.
static_assert(offsetof(DEVMODEW, dmFields) == offsetof(vumo::rasterdrv::DevModeW, dmFields));
static_assert(offsetof(DEVMODEW, dmFormName) == offsetof(vumo::rasterdrv::DevModeW, dmFormName));
static_assert(offsetof(DEVMODEW, dmMediaType) == offsetof(vumo::rasterdrv::DevModeW, dmMediaType));

namespace vumo::rasterdrv {

namespace {

// wchar_t is 16 bits wide on Windows, so only the pointer's type changes.
const wchar_t* W(const char16_t* p)
{
    return reinterpret_cast<const wchar_t*>(p);
}

// Writes dwValue only on success, so a caller's default survives a missing value. Data longer than
// four bytes makes the query fail and counts as missing too.
bool ReadPrinterDword(HANDLE hPrinter, const char16_t* pszName, DWORD& dwValue)
{
    DWORD dwType = 0, cbNeeded = 0, v = 0;
    const DWORD rc = GetPrinterDataW(hPrinter, const_cast<LPWSTR>(W(pszName)), &dwType, reinterpret_cast<BYTE*>(&v),
                                     sizeof v, &cbNeeded);
    if (rc != ERROR_SUCCESS || cbNeeded == 0) return false;
    dwValue = v;
    return true;
}

bool IsCjkUi()
{
    // The primary language drops the regional part: 0x0404 and 0x0804 both reduce to LANG_CHINESE.
    switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_CHINESE:
    case LANG_JAPANESE:
    case LANG_KOREAN: return true;
    default: return false;
    }
}

// "PrinterData" when the printer has one of a believable size, else the defaults.
bool LoadPrinterData(CPdev& pdev)
{
    // The record hangs on the PDEV before it is filled and lives in its heap, so destroying the
    // heap frees it on every path.
    auto* pd = static_cast<PrinterData*>(HeapAlloc(pdev.hHeap, HEAP_ZERO_MEMORY, sizeof(PrinterData)));
    if (!pd) return false;
    pdev.pPrinterData = pd;

    DWORD cbData = 0;
    // The stored size is checked before it is used for an allocation: zero, or more than
    // kPrinterDataMaxBytes, leads straight to the defaults.
    if (ReadPrinterDword(pdev.hPrinter, kValuePrinterDataSize, cbData) && cbData != 0 &&
        cbData <= kPrinterDataMaxBytes) {
        CHeapBlock block(pdev.hHeap, cbData);
        DWORD dwType = 0, cbRead = 0;
        // The span is cut to the smaller of the reported and the allocated size, so it cannot
        // reach past the block. A refused record falls through to the defaults.
        if (block &&
            GetPrinterDataW(pdev.hPrinter, const_cast<LPWSTR>(W(kValuePrinterData)), &dwType, block.Get(), cbData,
                            &cbRead) == ERROR_SUCCESS &&
            AcceptPrinterData({block.Get(), std::min(cbRead, cbData)}, *pd))
            return true;
    }

    PrinterDataInputs in;
    DWORD dwFreeMem = 0, dwHT = 0;
    // The flag tells a missing value from a stored 0, since dwFreeMem is 0 in both cases.
    in.bHasFreeMem = ReadPrinterDword(pdev.hPrinter, kValueFreeMem, dwFreeMem);
    in.dwFreeMemKb = dwFreeMem;
    if (ReadPrinterDword(pdev.hPrinter, kValuePrinterHT, dwHT)) in.dwPrinterHT = dwHT;
    wchar_t szCountry[8] = {};
    // Windows returns the country code as decimal text, so "49" becomes 49. If the query fails,
    // the field keeps its initial value.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, szCountry, 8) > 0)
        in.nCountryCode = int(wcstol(szCountry, nullptr, 10));
    in.uAnsiCodePage = GetACP();
    *pd = DefaultPrinterData(in);
    return true;
}

DWORD WindowsMajorVersion()
{
    OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    // If the version cannot be read, 6 is assumed.
    return GetVersionExW(&vi) ? vi.dwMajorVersion : 6;
}

void FillGdiInfo(const DriverSettings& s, ULONG cjCaps, ULONG* pdevcaps)
{
    const DeviceCaps c = MakeDeviceCaps(s);
    GDIINFO gi{};
    gi.ulVersion = c.ulVersion;
    gi.ulTechnology = c.ulTechnology;
    gi.ulHorzSize = ULONG(c.lHorzSize);
    gi.ulVertSize = ULONG(c.lVertSize);
    gi.ulHorzRes = ULONG(c.ulHorzRes);
    gi.ulVertRes = ULONG(c.ulVertRes);
    gi.cBitsPixel = c.cBitsPixel;
    gi.cPlanes = c.cPlanes;
    gi.ulNumColors = c.ulNumColors;
    gi.flRaster = c.flRaster;
    gi.ulLogPixelsX = ULONG(c.ulLogPixelsX);
    gi.ulLogPixelsY = ULONG(c.ulLogPixelsY);
    gi.flTextCaps = c.flTextCaps;
    gi.ulAspectX = ULONG(c.ulAspectX);
    gi.ulAspectY = ULONG(c.ulAspectY);
    gi.ulAspectXY = ULONG(c.ulAspectXY);
    gi.xStyleStep = c.xStyleStep;
    gi.yStyleStep = c.yStyleStep;
    gi.denStyleStep = c.denStyleStep;
    gi.szlPhysSize.cx = c.cxPhys;
    gi.szlPhysSize.cy = c.cyPhys;
    gi.ulHTPatternSize = c.ulHTPatternSize;
    gi.ulHTOutputFormat = c.ulHTOutputFormat;
    gi.flHTFlags = c.flHTFlags;
    // The copy stops at the smallest of the engine's buffer, the structure and kGdiInfoMaxBytes,
    // because the engine may know a shorter GDIINFO. Fields not set above go out as zero.
    if (pdevcaps) std::memcpy(pdevcaps, &gi, std::min<size_t>({cjCaps, sizeof gi, kGdiInfoMaxBytes}));
}

bool FillDevInfo(CPdev& pdev, ULONG cjDevInfo, DEVINFO* pdi)
{
    const DeviceInfoValues v = MakeDeviceInfo(WindowsMajorVersion());
    HPALETTE hpal = EngCreatePalette(v.iPaletteMode, 0, nullptr, 0, 0, 0);
    if (!hpal) return false;
    if (pdev.hpalDefault) EngDeletePalette(pdev.hpalDefault);
    // The PDEV keeps the palette handle because the driver has to delete it; ReleasePdev does so.
    pdev.hpalDefault = hpal;
    DEVINFO di{};
    di.flGraphicsCaps = v.flGraphicsCaps;
    di.cFonts = 0;
    di.iDitherFormat = v.iDitherFormat;
    di.hpalDefault = hpal;
    if (pdi) std::memcpy(pdi, &di, std::min<size_t>(cjDevInfo, sizeof di));
    return true;
}

void ReleasePdev(CPdev* pdev)
{
    {
        // Disabled with its surface still enabled (an error path of the engine): the lock
        // goes on to a reset's new PDEV with the document, or the document is ended and the
        // lock freed, or every later print of the process would wait for it.
        CLockScope lock;
        ForgetSurfaceLockHandOver(*pdev);
        LeaveSurfaceLock(*pdev);
        if (pdev->hsurf) EngDeleteSurface(pdev->hsurf);
        pdev->hsurf = nullptr;
    }
    if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
    const HANDLE hHeap = pdev->hHeap;
    pdev->dwSigStart = pdev->dwSigEnd = 0;
    // The heap holds the PDEV and its printer-data record.
    HeapDestroy(hHeap);
}

} // namespace

} // namespace vumo::rasterdrv

using namespace vumo::rasterdrv;

extern "C" {

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                              HANDLE hDriver) noexcept
{
    if (!ModuleHandle()) return nullptr;
    // A maximum size of 0 lets the heap grow. Everything allocated from it, the bitmap rows
    // included, goes with one HeapDestroy.
    HANDLE hHeap = HeapCreate(0, kPdevHeapInitialSize, 0);
    if (!hHeap) return nullptr;
    auto* pdev = static_cast<CPdev*>(HeapAlloc(hHeap, HEAP_ZERO_MEMORY, sizeof(CPdev)));
    if (!pdev) {
        HeapDestroy(hHeap);
        return nullptr;
    }
    pdev->dwSigStart = pdev->dwSigEnd = kPdevSignature;
    pdev->hHeap = hHeap;
    pdev->hPrinter = hDriver;
    pdev->hModule = ModuleHandle();

    pdev->settings = DefaultSettings(reinterpret_cast<const char16_t*>(pwszDeviceName), IsCjkUi());
    // The application's record is outside input: its own sizes bound what is read, but never
    // below the header that holds them (a record declaring 0 bytes is refused, not ignored).
    std::span<const uint8_t> app;
    // A dmSize of 220 with 100 driver bytes gives a span of 320. If both are 0, the span is still
    // the 72 bytes before dmFields, enough to hold the size fields themselves. Without a record
    // the span stays empty.
    if (pdm)
        app = {reinterpret_cast<const uint8_t*>(pdm),
               std::max<size_t>(size_t(pdm->dmSize) + pdm->dmDriverExtra, offsetof(DEVMODEW, dmFields))};
    if (!LoadPrinterData(*pdev) || !MergeSettings(app, pdev->settings)) {
        ReleasePdev(pdev);
        return nullptr;
    }
    // Read after the merge, so that copies and resolution follow the application's settings and
    // not just the defaults.
    pdev->lCopies = pdev->settings.dm.dmCopies;
    pdev->lLogResolution = LogicalResolution(pdev->settings);

    FillGdiInfo(pdev->settings, cjCaps, pdevcaps);
    if (!FillDevInfo(*pdev, cjDevInfo, pdi)) {
        ReleasePdev(pdev);
        return nullptr;
    }
    return reinterpret_cast<DHPDEV>(pdev);
}

VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) noexcept
{
    if (CPdev* pdev = ValidPdev(dhpdev)) pdev->hdev = hdev;
}

BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) noexcept
{
    CPdev* pOld = ValidPdev(dhpdevOld);
    CPdev* pNew = pOld ? ValidPdev(dhpdevNew) : nullptr;
    if (!pOld || !pNew) return FALSE;
    if (pOld == pNew) return TRUE;
    CLockScope lock;
    if ((pOld->dwState & kStateDocStarted) && !pNew->hsurf) {
        pNew->dwPageNumber = pOld->dwPageNumber;
        // An open page goes on too: DrvSendPage ends only a page the library started.
        pNew->dwState |= (pOld->dwState & (kStateCarriedOnReset | kStatePageOpen)) | kStateResetInDoc;
    }
    // Inside a document or not: the new surface may come up before the old one goes.
    HandOverSurfaceLock(*pOld, *pNew);
    return TRUE;
}

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) noexcept
{
    if (CPdev* pdev = ValidPdev(dhpdev)) ReleasePdev(pdev);
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) noexcept
{
    CPdev* pdev = ValidPdev(dhpdev);
    if (!pdev) return nullptr;
    // Held until DrvDisableSurface (or DrvDisablePDEV): one enabled device surface per process.
    CLockScope lock;
    SurfaceGrant grant;
    if (!AcquireSurfaceLock(*pdev, grant)) return nullptr;
    const PageDots page = SurfaceSize(pdev->settings);
    const SIZEL sizl{page.cx, page.cy};
    HSURF hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), sizl, BMF_24BPP);
    if (hsurf && !EngAssociateSurface(hsurf, pdev->hdev, kSurfaceHooks)) {
        EngDeleteSurface(hsurf);
        hsurf = nullptr;
    }
    if (!hsurf) {
        UndoSurfaceLock(*pdev, grant);
        return nullptr;
    }
    pdev->hsurf = hsurf;
    return hsurf;
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) noexcept
{
    CPdev* pdev = ValidPdev(dhpdev);
    if (!pdev) return;
    CLockScope lock;
    if (!pdev->hsurf) return;
    // What the surface started ends with it, unless a reset's new PDEV carries it on.
    LeaveSurfaceLock(*pdev);
    EngDeleteSurface(pdev->hsurf);
    pdev->hsurf = nullptr;
}

} // extern "C"
