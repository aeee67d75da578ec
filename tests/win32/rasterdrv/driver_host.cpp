// The spooler's and engine's side of the raster engine's tests (see driver_host.h).
#include "driver_host.h"
#include "tests/support/rasterdrv/fake_engine.h"
#include "tests/win32/platform/wine_printer.h"
#include <winspool.h>
#include <fstream>
#include <memory>

namespace vumo::test {

namespace {

// Keeps one shared test printer for the whole program and drives a driver DLL the way the spooler
// and engine would. The printer is added on first use and lives in two globals until
// RemoveTestPrinterAndFiles. For the driver the order is Load, EnableDriver, then a CDevice that
// enables its PDEV and its surface; teardown runs backwards, with Disable on the device before
// Unload on the host. CDevice calls table entries without checking them, so the driver must list
// those it uses.
const char kPrinterName[] = "Vumo Raster Test Printer";
// Wine's PostScript driver stands in for the printer driver: the tests only need a printer
// whose values GetPrinterDataW reads.
std::unique_ptr<WinePrinter> g_printer;
HANDLE g_hPrinter = nullptr;

std::wstring TempFile(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

std::wstring RenderLogPath()
{
    return TempFile(L"vumo-fake-render.log");
}

} // namespace

std::string Hex(const void* p, size_t cb)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < cb; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

bool StartTestDriver(CDriverHost& host)
{
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_DOC", nullptr);
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_PAGE", nullptr);
    return InstallRenderLib() && host.Load(ModuleDir() + L"rasterdrv.dll") &&
        host.EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA));
}

std::wstring ModuleDir()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    // Keeps the last backslash: "C:\t\a.exe" has it at index 4, so five characters remain,
    // "C:\t\".
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

std::wstring PrinterDriverDir()
{
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    std::wstring dir = sys;
    // CreateDirectoryW makes one level at a time, so each parent is created before its child; a
    // folder that already exists just makes the call fail, which is ignored.
    for (const wchar_t* part : {L"\\spool", L"\\drivers", L"\\x64", L"\\3"}) {
        dir += part;
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    return dir + L"\\";
}

bool InstallRenderLib(const std::wstring& relative)
{
    // FALSE lets the copy replace a library left by an earlier test.
    return CopyFileW((ModuleDir() + relative).c_str(), (PrinterDriverDir() + L"VumUmqbl.dll").c_str(), FALSE) != FALSE;
}

void RemoveRenderLib()
{
    DeleteFileW((PrinterDriverDir() + L"VumUmqbl.dll").c_str());
}

bool RenderLibLoaded()
{
    // GetModuleHandleW takes no reference, so asking does not keep the library loaded.
    return GetModuleHandleW(L"VumUmqbl.dll") != nullptr;
}

void StartRenderLog()
{
    const std::wstring path = RenderLogPath();
    // The old log is deleted, not emptied, so RenderLog returns no lines until something is
    // written.
    DeleteFileW(path.c_str());
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_LOG", path.c_str());
}

std::vector<std::string> RenderLog()
{
    std::vector<std::string> lines;
    std::ifstream in(RenderLogPath().c_str(), std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

HANDLE TestPrinter()
{
    // Later calls reuse the open handle. If adding the printer failed, g_printer stays set and the
    // addition is not tried again until RemoveTestPrinterAndFiles resets it.
    if (g_hPrinter) return g_hPrinter;
    if (!g_printer) g_printer = std::make_unique<WinePrinter>(kPrinterName);
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // The array's end includes the terminating zero; the minus one keeps it out of the string,
    // leaving 24 of 25 characters.
    std::wstring name(std::begin(kPrinterName), std::end(kPrinterName) - 1);
    if (!g_printer->Ok() || !OpenPrinterW(name.data(), &g_hPrinter, &pd)) g_hPrinter = nullptr;
    return g_hPrinter;
}

void SetPrinterDword(const wchar_t* pszName, DWORD dwValue)
{
    SetPrinterDataW(TestPrinter(), const_cast<LPWSTR>(pszName), REG_DWORD, reinterpret_cast<BYTE*>(&dwValue),
                    sizeof dwValue);
}

void SetPrinterBytes(const wchar_t* pszName, const void* pv, DWORD cb)
{
    SetPrinterDataW(TestPrinter(), const_cast<LPWSTR>(pszName), REG_BINARY, static_cast<BYTE*>(const_cast<void*>(pv)),
                    cb);
}

void ClearPrinterData()
{
    // Wine has no DeletePrinterDataW: values that mean "not set" instead.
    for (const wchar_t* name : {L"PrinterDataSize", L"FreeMem", L"PrinterHT"}) SetPrinterDword(name, 0);
}

void RemoveTestPrinterAndFiles()
{
    // This handle is separate from the one WinePrinter owns and closes itself.
    if (g_hPrinter) ClosePrinter(g_hPrinter);
    g_hPrinter = nullptr;
    g_printer.reset();
    // The spooler's copy of the data file (wineps.drv may serve other printers).
    DeleteFileW((PrinterDriverDir() + L"vumo.ppd").c_str());
    DeleteFileW(RenderLogPath().c_str());
    RemoveRenderLib();
}

CDriverHost::~CDriverHost()
{
    Unload();
}

bool CDriverHost::Load(const std::wstring& path)
{
    // A false return after a successful load leaves the module in place; Unload or the destructor
    // frees it.
    m_hModule = LoadLibraryW(path.c_str());
    if (!m_hModule) return false;
    // The spooler asks first whether the driver runs in user mode.
    const auto query =
        reinterpret_cast<PFN_QueryDriverInfo>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "DrvQueryDriverInfo")));
    DWORD dwUserMode = 0, cbNeeded = 0;
    return query && query(DRVQUERY_USERMODE, &dwUserMode, sizeof dwUserMode, &cbNeeded) && dwUserMode == 1;
}

BOOL CDriverHost::EnableDriver(ULONG iEngineVersion, ULONG cj)
{
    const auto enable =
        reinterpret_cast<PFN_EnableDriver>(reinterpret_cast<void*>(GetProcAddress(m_hModule, "DrvEnableDriver")));
    // Starting from an empty table means Entry finds nothing when the DLL does not export
    // DrvEnableDriver.
    m_ded = DRVENABLEDATA{};
    return enable ? enable(iEngineVersion, cj, &m_ded) : FALSE;
}

void CDriverHost::Unload()
{
    if (!m_hModule) return;
    // A filled table shows that the driver was enabled. DrvDisableDriver lies inside the DLL, so
    // it must run before FreeLibrary, and the table is cleared afterwards because its pointers no
    // longer lead anywhere.
    if (m_ded.pdrvfn) {
        if (auto disable = Fn<VOID(APIENTRY*)()>(INDEX_DrvDisableDriver)) disable();
    }
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_ded = DRVENABLEDATA{};
}

PFN CDriverHost::Entry(ULONG index) const
{
    // The DDI index is matched against iFunc and is not a position in the table; the first match
    // wins.
    for (ULONG i = 0; i < m_ded.c; ++i)
        if (m_ded.pdrvfn[i].iFunc == index) return m_ded.pdrvfn[i].pfn;
    return nullptr;
}

bool CDevice::EnablePdev(const CDriverHost& host, DEVMODEW* pdm, HANDLE hPrinter, const wchar_t* pszName)
{
    // Refilled on each call so that bytes the driver leaves unwritten still show 0xCD when a
    // device object is used again.
    std::fill(gdiInfo.begin(), gdiInfo.end(), BYTE(0xCD));
    dhpdev = host.Fn<PFN_EnablePDEV>(INDEX_DrvEnablePDEV)(pdm, nullptr, 0, nullptr, ULONG(gdiInfo.size()),
                                                          reinterpret_cast<ULONG*>(gdiInfo.data()), sizeof devInfo,
                                                          &devInfo, nullptr, const_cast<LPWSTR>(pszName), hPrinter);
    if (!dhpdev) return false;
    // The engine device is built from the driver's PDEV, so it can only be made, and handed back
    // through DrvCompletePDEV, after DrvEnablePDEV succeeded.
    hdev = FakeEng_NewDevice(dhpdev);
    host.Fn<PFN_CompletePDEV>(INDEX_DrvCompletePDEV)(dhpdev, hdev);
    return true;
}

bool CDevice::EnableSurface(const CDriverHost& host)
{
    hsurf = host.Fn<PFN_EnableSurface>(INDEX_DrvEnableSurface)(dhpdev);
    // If only the surface lookup fails, hsurf stays set and DisableSurface still releases the
    // surface.
    pso = hsurf ? FakeEng_SurfObj(hsurf) : nullptr;
    return pso != nullptr;
}

void CDevice::DisableSurface(const CDriverHost& host)
{
    if (!hsurf) return;
    host.Fn<PFN_DisableSurface>(INDEX_DrvDisableSurface)(dhpdev);
    hsurf = nullptr;
    pso = nullptr;
}

void CDevice::Disable(const CDriverHost& host)
{
    // The surface goes first because disabling it still needs dhpdev; cleared handles make a
    // second call do nothing.
    DisableSurface(host);
    if (dhpdev) host.Fn<PFN_DisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);
    dhpdev = nullptr;
}

} // namespace vumo::test
