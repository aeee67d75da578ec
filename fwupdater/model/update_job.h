// CUpdateJob: everything one firmware update run knows — the package beside the program
// (settings, image paths, header versions and waits), the printer's answers and the outcome
// of the last download. The package half is filled by Prepare/LoadSettings/ReadPackage;
// the device operations (open, identity, download, maintenance writes, update_device.cpp)
// share the fields below.
//
// A plain record owned by whoever runs the update; one thread uses it at a time. Texts are
// wide strings (UTF-16 on Windows); the capacities below are the widths the dialogs and
// records of the updater hold, texts read from outside are cut to them.
#pragma once
#include "fwupdater/model/update_outcome.h"
#include "link/link_result.h"
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vumo::fwupdater {

using link::BYTE;
using link::DWORD;
using link::WORD;

constexpr size_t JOB_TEXT_MAX = 512;      // paths and long texts, NUL included
constexpr size_t JOB_SHORT_TEXT_MAX = 64; // section, model and version texts, NUL included
constexpr size_t JOB_ERROR_TEXT_MAX = 512;

// The program around the job while a run is prepared: where the program lives, which
// window receives progress, and the translation of the interface (operating-system class,
// user's language, built-in translation table, optionally the dialog's texts).
class IJobHost {
public:
    virtual ~IJobHost() = default;
    // Directory of the program file, without a trailing separator.
    virtual std::wstring ProgramDirectory() = 0;
    // Window that receives WM_UPDATER_PROGRESS; 0 when the run has none.
    virtual uintptr_t ProgressWindow() = 0;
    // Classifies the system, detects the language, loads the translation table and, when
    // `bTranslate` is set, translates the dialog's texts.
    virtual void PrepareTranslation(bool bTranslate) = 0;
};

class CUpdateJob {
public:
    CUpdateJob() = default;
    CUpdateJob(const CUpdateJob&) = delete;
    CUpdateJob& operator=(const CUpdateJob&) = delete;

    // ---- Package (settings file and image headers) ---------------------------------------
    // Prepares a run: translation through `host`, program directory, settings file path,
    // progress window. Answers whether the settings file can be read.
    bool Prepare(IJobHost& host, bool bTranslate);
    // Reads the settings of section number `nSection` (1 or 2). Answers whether the main
    // image is readable; with false the keys after HeaderVariant keep their defaults.
    bool LoadSettings(int nSection);
    // Reads the main image's header (and the configured extra images' versions): model,
    // versions, waits. Answers false on any unreadable file or missing header.
    bool ReadPackage();
    // Where the main image's header lies in `image` (`size` bytes), searched as ReadPackage
    // searches it; false when the image has none.
    bool FindMainHeader(const std::vector<BYTE>& image, DWORD size, size_t& header) const;
    // The version text of the main image's header (without a region suffix); empty when the
    // image has no header.
    std::wstring MainImageVersion(const std::vector<BYTE>& image, DWORD size) const;
    // Reads a whole file into `data` (its size plus 10 zero bytes; `size` the file's size).
    // false, with `data` empty, when the file cannot be opened or read or exceeds
    // PACKAGE_FILE_MAX bytes.
    static bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& data, DWORD& size);

    // ---- Paths ----------------------------------------------------------------------------
    std::wstring m_szAppDir;
    std::wstring m_szSettingsFile;
    std::wstring m_szSection;
    std::wstring m_szMainImage;
    std::wstring m_szMainPart0, m_szMainPart1;
    std::wstring m_szGenericImage;
    std::wstring m_szGenericPart0, m_szGenericPart1;
    std::wstring m_szCardExtraFile;
    std::wstring m_szTableFile;
    std::wstring m_szSecondaryPart0;
    std::wstring m_szSecondaryPart1;
    std::wstring m_szSecondaryImage;
    std::wstring m_szCpu2Image;
    std::wstring m_szAltImage;
    std::wstring m_szAltPart0, m_szAltPart1;
    std::wstring m_szBootImageA, m_szBootImageB;

    // ---- Model and version texts ------------------------------------------------------------
    std::wstring m_szModelName;
    std::wstring m_szModelText, m_szFileModelText;
    std::wstring m_szFileVersion;
    std::wstring m_szAltVersion;
    std::wstring m_szPrinterVersion;
    std::wstring m_szFileVersion2;
    std::wstring m_szPrinterVersion2;
    std::wstring m_szSecondaryVersion;
    std::wstring m_szCpu2Version;
    std::wstring m_szPrinterCpu2Version;

    uintptr_t m_hWnd = 0;                     // receiver of WM_UPDATER_PROGRESS; 0 = none
    DWORD m_dwVidPid = 0, m_dwFileVidPid = 0; // (VID << 16) | PID
    DWORD m_dwModelSN = 0, m_dwFileModelSN = 0;
    BYTE m_nHeaderVariant = 0;

    bool m_bRunning = false;
    bool m_bQuiet = false;

    // ---- Settings switches ----------------------------------------------------------------
    bool m_bBootImages = false;
    bool m_bSecondaryImage = false;
    bool m_bShowCountdown = false;
    bool m_bModelByName = false;
    bool m_bSecondCpu = false;
    bool m_bShowVersion2 = false;
    bool m_bTableChoice = false;
    bool m_bRefuseDowngrade = false;
    bool m_bNoRestartWait = false;
    bool m_bFixedDelay = false;
    bool m_bTrySection2 = false;
    bool m_bNoReadyWait = false;
    bool m_bDeviceLog = false;
    bool m_bNoRestartCommand = false;
    bool m_bMultiPrinter = false;
    bool m_bEepromFile = false;

    WORD m_wSecondaryWait = 0, m_wMainWait = 0;           // from the image headers, s
    WORD m_wSecondaryExtraWait = 0, m_wMainExtraWait = 0; // from the settings, s

    // ---- Device side --------------------------------------------------------------------------
    bool m_bNewProtocol = false;
    bool m_bCardExtra = false;
    DWORD m_dwOpenModelSN = 0;
    bool m_bGenericModel = false;
    std::string m_szError; // 8-bit text of the last download, < JOB_ERROR_TEXT_MAX
    bool m_bHaveDeviceData = false;
    DWORD m_dwDeviceDataLen = 0;
    std::vector<BYTE> m_pDeviceData; // owned; replaced when read again
    DWORD m_dwLastError = 0;
    DWORD m_dwHeaderOffset = 0;
    std::wstring m_szDevicePath;
    WORD m_wEepromAddr = 0;
    std::wstring m_szEepromFile;

    // ---- Outcome ------------------------------------------------------------------------------
    // One record per printer the run touched (device number - 1; multi-printer mode: one), filled
    // by the identity step of the front end and by every download.
    std::vector<PrinterRecord> m_printers;
    // The record of printer `index`, made when it is the first word about that printer.
    PrinterRecord& PrinterAt(size_t index);
};

// Whether `m` is one of `list` (the model lists of the update steps).
bool In(DWORD m, std::initializer_list<DWORD> list);
// A package version against a printer's version text: equal to its first four characters,
// letter case ignored.
bool SameFirstFour(const std::wstring& package, const std::wstring& printer);

} // namespace vumo::fwupdater
