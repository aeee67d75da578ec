// CUpdateDevice: the printer side of an update job — open a printer by model or device path,
// read its identity and versions, download an image with either protocol generation followed
// by the restart wait and the check of the printer's state, and the small maintenance writes
// and reads around a download. Every operation creates its own link and engine, opens the
// printer, works, closes and destroys them before it returns; results and errors land in the
// job (m_dwLastError, m_szError, version texts, device data block).
//
// All waits go through the clock of the services, progress through their IUpdateProgress;
// one object is used by one thread at a time (the job's thread).
#pragma once
#include "fwupdater/model/image_kinds.h"
#include "fwupdater/model/update_job.h"
#include "fwupdater/model/updater_progress.h"
#include "link/kal_cmd.h"
#include "link/usb_link.h"

#include <memory>
#include <string>
#include <vector>

namespace vumo::fwupdater {

// m_dwLastError of a download: the system's own values, and ours (the printers' codes are
// those of update_outcome.h).
constexpr DWORD DL_IMAGE_UNREADABLE = 2;         // an image or companion file cannot be read
constexpr DWORD DL_NO_PRINTER = 0x10DF;          // no printer of the model is connected
constexpr DWORD DL_PATCH_OUT_OF_RANGE = 0x10E1;  // the image or patch file does not hold the patch ranges
constexpr DWORD DL_PART_BLOCK_MISSING = 0x10E2;  // models 68/78: the part block files are missing
constexpr DWORD DEVICE_REFUSED_IMAGE = 0x0501FE; // the printer's own report of a refused image

// Texts and limits of our own.
inline constexpr char IMAGE_ERROR_TEXT[] = "The firmware image file cannot be read.";
inline constexpr char PART_BLOCK_ERROR_TEXT[] =
    "The firmware package lacks the part block files of this printer model.";
inline constexpr char REJECTED_ERROR_TEXT[] = "The printer refused the firmware image.";
inline constexpr char PATCH_ERROR_TEXT[] = "The table file does not fit the firmware image.";
inline constexpr char NOT_OPENED_ERROR_TEXT[] = "The printer could not be opened for the download.";
inline constexpr char VERSION_ERROR_TEXT[] = "The printer did not report the new firmware version after its restart.";
inline constexpr char NOT_BACK_ERROR_TEXT[] = "The printer was not ready again after its restart.";
inline constexpr char NOT_READY_ERROR_TEXT[] = "The printer never answered ready before the download.";
inline constexpr char VERSION2_MARKER[] = "VER2="; // precedes the second version in 0x800E
inline constexpr char DEFAULT_PRINTER_ID[] = "UNKNOWN PRINTER";
inline constexpr char DEVICE_LOG_NAME[] = "FwUpdater";
constexpr DWORD BOOT_IMAGE_TIME_LIMIT_S = 300;
constexpr DWORD PRINTER_ID_MAX = 47;      // bytes of the 0x8008 reply used
constexpr DWORD VERSION2_REPLY_MAX = 256; // bytes of the 0x800E reply searched
constexpr DWORD DEVICE_DATA_MAX = 12288;
constexpr BYTE DEVICE_DATA_CHECK = 101;  // second-to-last byte of a device data block
constexpr DWORD BUSY_WAIT_LIMIT_S = 600; // FirstUseMark's busy waits
// After the restart command the printer is given this long to come back with the new
// firmware, asked this often, the first time after this pause.
constexpr DWORD BACK_WAIT_S = 120;
constexpr DWORD BACK_POLL_MS = 1000;
constexpr DWORD BACK_SETTLE_MS = 2000;
// Built-in part blocks of models 68 and 78: files of the package beside the program.
inline constexpr wchar_t PART_BLOCK_FILE_PATTERN[] = L"M%02uPart%u.bin";
constexpr DWORD PART0_BLOCK_SIZE_M68 = 12176;
constexpr DWORD PART0_BLOCK_SIZE_M78 = 11264;
constexpr DWORD PART1_BLOCK_SIZE = 256;

// QueryBootState answers.
constexpr int BOOT_STATE_NONE = 0;
constexpr int BOOT_STATE_A = 1;
constexpr int BOOT_STATE_B = 2;

// The services the operations use. Members left empty take the system's.
struct UpdateDeviceServices {
    link::LinkServices link;             // clock, device files, I/O right, device enumeration, log
    IUpdateProgress* progress = nullptr; // nullptr: progress is not delivered
    // The device refuses a second open while one is held (the Linux USB printer class): the
    // long-lived link OpenUpdatePrinter opens is closed again before the operations that
    // follow open their own. Windows keeps it open for its device notifications.
    bool bSingleOpen = false;
};

class CUpdateDevice {
public:
    explicit CUpdateDevice(CUpdateJob& job, UpdateDeviceServices services = {});

    // A link as the operations create them (USB only, wide paths, the services' transports);
    // also the long-lived link the dialog and the silent run hand to OpenUpdatePrinter.
    std::unique_ptr<link::CUsbLink> NewLink() const;

    // Opens model `dwModelSN` (device 1) on a temporary link and then on `dialogLink`, whose
    // result decides; models above 18 that fail are tried again as the generic model 19.
    // Sets m_dwOpenModelSN (0 on failure) and on success runs ReadPrinterInfo. The window
    // side (version texts, device notifications) is the caller's.
    bool OpenUpdatePrinter(link::CUsbLink& dialogLink, DWORD dwModelSN);
    // Firmware version into m_szPrinterVersion (and the second version, card extra request,
    // second processor's version, boot-image need). true when a version text was read.
    bool ReadPrinterInfo();
    // The identification text of 0x8008 (at most 47 bytes), or the default text when the
    // printer sent none. false when the link did not open or no data came.
    bool ReadPrinterId(std::wstring* pText);
    // Downloads `szImage` of kind `nKind` (IMAGE_KIND_*) to every connected printer of
    // `dwModelSN` (or the job's device path in multi-printer mode), waits `nWait` seconds for
    // the restart and checks the printers again (by `dwReopenModelSN`). `szPatch` may be empty.
    bool DownloadImage(DWORD dwModelSN, DWORD dwReopenModelSN, const std::wstring& szImage, const std::wstring& szPatch,
                       BYTE byVariant, WORD nWait, int nKind);
    // The catalogue model of the printer the last operation opened (by its VID/PID; 0: none).
    DWORD OpenedModel() const { return m_dwOpenedModel; }
    int QueryBootState(); // BOOT_STATE_*
    bool WriteCardFlag();
    bool MarkUpdate(bool bStart);
    bool WriteEepromFile();
    bool ReadDeviceData();
    bool FirstUseMark(bool bRestart);

private:
    struct Conn;
    bool Open(Conn& c, DWORD dwModelSN, DWORD dwDeviceNumber);
    void Close(Conn& c);
    void Progress(uint32_t dwType, uint32_t dwValue);
    void Pause(Conn& c);
    bool ReadFile(const std::wstring& path, std::vector<BYTE>& data, DWORD& size);
    struct SequenceFiles;
    bool LoadSequenceFiles(int nKind, SequenceFiles& files);
    bool SendTargetFile(Conn& c, BYTE byTarget, const BYTE* pData, DWORD dwLen);
    BYTE SendBlocks(Conn& c, BYTE byTarget, WORD wCmd, const BYTE* pData, DWORD dwLen, DWORD dwBlock, bool bWait);
    // The sequences fill what the printer took: every selection and block, every end. They
    // stop at the first thing it refused.
    void TargetSequence(Conn& c, std::vector<BYTE>& image, DWORD dwImageLen, int nKind, BYTE byTarget,
                        const SequenceFiles& files, ImageEvidence& e);
    void Cpu2Sequence(Conn& c, const BYTE* pImage, DWORD dwLen, ImageEvidence& e);
    void OlderSequence(Conn& c, const BYTE* pImage, DWORD dwLen, BYTE byVariant, ImageEvidence& e);
    bool PatchImage(std::vector<BYTE>& image, DWORD dwImageLen, DWORD dwModelSN, const std::wstring& szPatch);
    void SetError(DWORD dwError, const std::string& text);
    // A download that stopped on a package file before any printer was opened: every printer
    // of the run so far (at least the first) records the image as failed with `dwError`.
    void FileFailure(int nKind, DWORD dwError);
    // The version the printer must report once it runs the image of `nKind` (empty: none).
    std::wstring WantVersion(int nKind, const std::vector<BYTE>& image, DWORD dwImageLen) const;
    // After the restart: the versions of printer `dev` the evidence waits for (this image's and
    // those of earlier images of the run still unconfirmed) and the record's version after;
    // true when the printer answered with its firmware version.
    bool ReadVersionsAfter(Conn& c, DWORD dev, ImageEvidence& e);
    // The restart command was sent to printer `dev`: waits for it to come back (bounded,
    // shown through the progress) and reads its versions.
    void WaitBackAndRead(Conn& c, DWORD dwReopenModelSN, DWORD dev, ImageEvidence& e);

    CUpdateJob& m_job;
    UpdateDeviceServices m_services;
    platform::IClock* m_clock;
    DWORD m_dwOpenedModel = 0;
};

} // namespace vumo::fwupdater
