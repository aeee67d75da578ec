// A printer added to the test prefix's spooler (no CUPS needed): the wineps.drv driver
// with a small PPD file of the test's own as its data file, on port FILE:. Removed again
// when the object goes (unless kept).
#pragma once
#include <windows.h>
#include <winspool.h>
#include <cstdio>
#include <string>

namespace vumo::test {

// Installs a throwaway printer in the constructor and takes it away in the destructor. The steps
// depend on each other: the PPD file is written first, the driver names it as its data file, and
// the printer names the driver. A failed step throws nothing; callers ask Ok() and then Error().
// Copying is deleted because two objects would otherwise remove the same printer, driver and
// folder.
class WinePrinter {
public:
    // `driverName`: the name the driver is installed under (default: a name of the test's own).
    explicit WinePrinter(const std::string& name, const std::string& driverName = "") : name_(name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id in the folder name, and in the default driver name, keeps test programs
        // running at the same time apart.
        dir_ = std::wstring(temp) + L"vumo-ppd-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(dir_.c_str(), nullptr);
        ppd_ = dir_ + L"\\vumo.ppd";
        if (FILE* f = _wfopen(ppd_.c_str(), L"wb")) {
            std::fputs("*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                       "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"VUMO.PPD\"\n"
                       "*Manufacturer: \"Vumo\"\n*Product: \"(Vumo Test)\"\n*ModelName: \"Vumo Test\"\n"
                       "*NickName: \"Vumo Test\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
                       "*ColorDevice: True\n*DefaultColorSpace: RGB\n*TTRasterizer: Type42\n"
                       "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
                       "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                       "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n"
                       "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n",
                       f);
            std::fclose(f);
        }
        // Widened character by character without a code page, so names must be plain ASCII;
        // DriverName() narrows the same way.
        driver_ = driverName.empty() ? L"Vumo Test Driver " + std::to_wstring(GetCurrentProcessId())
                                     : std::wstring(driverName.begin(), driverName.end());
        DRIVER_INFO_3W di{};
        di.cVersion = 3;
        di.pName = driver_.data();
        std::wstring wineps = L"wineps.drv";
        di.pDriverPath = wineps.data();
        di.pConfigFile = wineps.data();
        di.pDataFile = ppd_.data();
        // APD_COPY_FROM_DIRECTORY lets the data file be named by its full path in the temp folder.
        driverAdded_ =
            AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&di), APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY);
        if (!driverAdded_) error_ = GetLastError();

        std::wstring wname(name.begin(), name.end());
        std::wstring port = L"FILE:", proc = L"WinPrint", type = L"RAW";
        PRINTER_INFO_2W pi{};
        pi.pPrinterName = wname.data();
        pi.pPortName = port.data();
        pi.pDriverName = driver_.data();
        pi.pPrintProcessor = proc.data();
        pi.pDatatype = type.data();
        // Without its driver the printer is not attempted, so error_ keeps the driver's error
        // code.
        if (driverAdded_) {
            printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&pi));
            if (!printer_) error_ = GetLastError();
        }
    }
    ~WinePrinter()
    {
        // Closing a kept printer only releases this handle; the spooler still has the printer for
        // later runs.
        if (kept_) {
            if (printer_) ClosePrinter(printer_);
            return;
        }
        // DeletePrinter needs the open handle, so it comes before ClosePrinter, and the driver
        // goes only once no printer uses it.
        if (printer_) {
            DeletePrinter(printer_);
            ClosePrinter(printer_);
        }
        if (driverAdded_) DeletePrinterDriverW(nullptr, nullptr, driver_.data());
        // The file goes first because RemoveDirectoryW only removes an empty folder.
        DeleteFileW(ppd_.c_str());
        RemoveDirectoryW(dir_.c_str());
    }
    WinePrinter(const WinePrinter&) = delete;
    WinePrinter& operator=(const WinePrinter&) = delete;

    bool Ok() const { return printer_ != nullptr; }
    // Leaves printer, driver and data file installed when the object goes.
    void Keep() { kept_ = true; }
    DWORD Error() const { return error_; }
    const std::string& Name() const { return name_; }
    std::string DriverName() const { return std::string(driver_.begin(), driver_.end()); }

private:
    std::string name_;
    std::wstring dir_, ppd_, driver_;
    bool driverAdded_ = false;
    HANDLE printer_ = nullptr;
    DWORD error_ = 0;
    bool kept_ = false;
};

} // namespace vumo::test
