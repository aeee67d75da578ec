// Plays the spooler and graphics engine for the raster engine's tests and benchmark: loads a
// driver DLL, enables it through DrvEnableDriver and calls its entries through the returned
// table; places the fake rendering library in the printer-driver directory; a test printer
// in Wine's spooler for the printer data values; the rendering library's call log.
#pragma once
#include <windows.h>
#include <winddi.h>
#include <string>
#include <vector>

namespace vumo::test {

std::wstring ModuleDir();        // folder of the running program, with '\'
std::wstring PrinterDriverDir(); // system dir + \spool\drivers\x64\3\ (created)
// Copies `relative` (from ModuleDir) into the printer-driver directory as VumUmqbl.dll.
bool InstallRenderLib(const std::wstring& relative = L"VumUmqbl.dll");
void RemoveRenderLib();
bool RenderLibLoaded();

// Lower-case hex of `cb` bytes, as the fake rendering library logs records.
std::string Hex(const void* p, size_t cb);

// The rendering library's log: a fresh file named through VUMO_FAKE_RENDER_LOG.
void StartRenderLog();
std::vector<std::string> RenderLog(); // lines written since StartRenderLog

// A printer in Wine's spooler (added once); values set through the handle and cleared to 0.
HANDLE TestPrinter();
void SetPrinterDword(const wchar_t* pszName, DWORD dwValue);
void SetPrinterBytes(const wchar_t* pszName, const void* pv, DWORD cb);
void ClearPrinterData();
// Removes what the tests put into the prefix: the printer, its driver, the rendering library
// and the log.
void RemoveTestPrinterAndFiles();

class CDriverHost;
// Clears the fake library's failure switches, installs it and loads and enables the test
// build of the driver into `host`; false when any of that fails.
bool StartTestDriver(CDriverHost& host);

class CDriverHost {
public:
    ~CDriverHost();
    bool Load(const std::wstring& path); // LoadLibrary + DrvQueryDriverInfo/DrvEnableDriver
    BOOL EnableDriver(ULONG iEngineVersion, ULONG cj);
    void Unload();

    HMODULE Module() const { return m_hModule; }
    const DRVENABLEDATA& Table() const { return m_ded; }
    // The table's entry for a DDI index, as the given function type.
    template <class F> F Fn(ULONG index) const { return reinterpret_cast<F>(reinterpret_cast<void*>(Entry(index))); }
    PFN Entry(ULONG index) const;

private:
    HMODULE m_hModule = nullptr;
    DRVENABLEDATA m_ded{};
};

// One enabled device: PDEV, completion with an engine device, surface.
struct CDevice {
    DHPDEV dhpdev = nullptr;
    HDEV hdev = nullptr;
    HSURF hsurf = nullptr;
    SURFOBJ* pso = nullptr;
    std::vector<BYTE> gdiInfo = std::vector<BYTE>(400, 0xCD);
    DEVINFO devInfo{};

    // DrvEnablePDEV + DrvCompletePDEV; false when the PDEV was refused.
    bool EnablePdev(const CDriverHost& host, DEVMODEW* pdm, HANDLE hPrinter, const wchar_t* pszName = L"Vumo Q1");
    bool EnableSurface(const CDriverHost& host);
    void DisableSurface(const CDriverHost& host);
    void Disable(const CDriverHost& host); // surface (when enabled) and PDEV
};

// The DDI entry types the tests call through the table.
using PFN_EnablePDEV = DHPDEV(APIENTRY*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                         HANDLE);
using PFN_CompletePDEV = VOID(APIENTRY*)(DHPDEV, HDEV);
using PFN_ResetPDEV = BOOL(APIENTRY*)(DHPDEV, DHPDEV);
using PFN_DisablePDEV = VOID(APIENTRY*)(DHPDEV);
using PFN_EnableSurface = HSURF(APIENTRY*)(DHPDEV);
using PFN_DisableSurface = VOID(APIENTRY*)(DHPDEV);
using PFN_StartDoc = BOOL(APIENTRY*)(SURFOBJ*, LPWSTR, DWORD);
using PFN_EndDoc = BOOL(APIENTRY*)(SURFOBJ*, FLONG);
using PFN_Page = BOOL(APIENTRY*)(SURFOBJ*);
using PFN_CopyBits = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using PFN_StretchBlt = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                       RECTL*, RECTL*, POINTL*, ULONG);
using PFN_BitBlt = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                                   BRUSHOBJ*, POINTL*, ROP4);
using PFN_TextOut = BOOL(APIENTRY*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                    POINTL*, MIX);
using PFN_StrokePath = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
using PFN_FillPath = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using PFN_StrokeAndFillPath = BOOL(APIENTRY*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                              POINTL*, MIX, FLONG);
using PFN_Escape = ULONG(APIENTRY*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
using PFN_GetGlyphMode = ULONG(APIENTRY*)(DHPDEV, FONTOBJ*);
using PFN_QueryDriverInfo = BOOL(APIENTRY*)(DWORD, PVOID, DWORD, PDWORD);
using PFN_EnableDriver = BOOL(APIENTRY*)(ULONG, ULONG, DRVENABLEDATA*);

} // namespace vumo::test
