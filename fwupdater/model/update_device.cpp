// The device operations of an update job: opening a printer for one operation, identity,
// download with both protocol generations, restart wait and check, maintenance writes.
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/device_replies.h"
#include "fwupdater/model/package_format.h"

#include "link/maint_codes.h"
#include "link/maint_records.h"
#include "platform/osinfo.h"
#include "platform/wide_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace vumo::fwupdater {

using namespace vumo::link;

namespace {

constexpr DWORD kOpenAttempts = 30;
constexpr DWORD kAttemptPauseMs = 1000;
constexpr DWORD kTargetPauseMs = 500;
constexpr DWORD kFixedDelayMs = 2000;
// A printer that stays busy longer is not waited for: the next command tells what is wrong,
// and the person at the bench is not left with a run that never ends.
constexpr DWORD kBusyWaitLimitMs = 300000;
constexpr DWORD kCpu2TimeOutMs = 10000;
constexpr DWORD kCpu2StartPauseMs = 2000;
constexpr DWORD kImageBlock = 0xFC00;
constexpr DWORD kCpu2Block = 64;
constexpr DWORD kModel5ExtraWait = 190;
constexpr DWORD kGenericModel = 19;
constexpr DWORD kDeviceErrorFloor = 97; // codes above are device errors, not link bytes
constexpr BYTE kCardFlagParam = 55;
constexpr BYTE kFirstUseParam = 156;
constexpr BYTE kFirstUseParam2 = 157;
constexpr BYTE kFirstUseMark = 0xA5;
constexpr DWORD kFirstUseCounterLimit = 20;
constexpr BYTE kBootParamA = 250, kBootParamB = 251, kBootParamC = 240;

// Device errors after the restart that mean the update failed.
constexpr std::array<DWORD, 17> kFailureStates{0x1300,   0x1301,   0x1302,   0x1303,   0x1304,   0x1305,
                                               0x1306,   0x1307,   0x1308,   0x030302, 0x030402, 0x030701,
                                               0x030802, 0x030D02, 0x031002, 0x031101, 0x0501FE};
constexpr std::array<DWORD, 3> kEarlyFailureStates{0x030302, 0x030402, 0x0501FE};
constexpr std::array<DWORD, 3> kStatusAfterDownloadModels{41, 57, 65};
constexpr std::array<DWORD, 4> kRestartE032Models{70, 74, 76, 82};
constexpr std::array<DWORD, 3> kVersion2Models{35, 48, 51};
constexpr std::array<DWORD, 6> kBootImageModels{50, 55, 66, 81, 83, 85};
constexpr std::array<DWORD, 3> kBootStateFixedModels{50, 83, 85};
constexpr std::array<DWORD, 13> kMarkModels{50, 55, 66, 69, 77, 78, 79, 80, 81, 83, 85, 86, 89};
constexpr std::array<DWORD, 5> kMarkAt240Models{69, 77, 78, 86, 89};
constexpr std::array<DWORD, 4> kCounterAt241Models{69, 77, 78, 89};
constexpr DWORD kMarkAddrLow = 240, kMarkAddrHigh = 262, kUpdateCounterLow = 241, kUpdateCounterHigh = 261;

// Patch of the main image by a table file: (source offset, length, image offset).
struct PatchRange {
    DWORD src, len, dst;
};
constexpr PatchRange kPatchModel22[] = {{0, 0x4000, 0x4D000}};
constexpr PatchRange kPatchOthers[] = {{0, 2048, 0x2E000}, {512, 0x20000, 0x30000}, {33280, 0x4000, 0x64000}};
constexpr DWORD kDeviceDataAtModel13 = 0x2C000, kDeviceDataAt = 0xF4C00;

bool CardIdModel(DWORD m)
{
    return m == 37 || m == 38 || (m >= 42 && m <= 46) || (m >= 59 && m <= 62);
}

std::wstring WidenBytes(const char* p, size_t n)
{
    std::wstring w;
    for (size_t i = 0; i < n && p[i]; ++i) w += wchar_t(static_cast<unsigned char>(p[i]));
    return w;
}

} // namespace

struct CUpdateDevice::Conn {
    std::unique_ptr<CUsbLink> link;
    std::unique_ptr<CKalCmd> kal;
    bool open = false;
    ~Conn()
    {
        if (link) {
            link->CancelAllIo();
            link->CloseUsb();
        }
    }
};

CUpdateDevice::CUpdateDevice(CUpdateJob& job, UpdateDeviceServices services)
    : m_job(job), m_services(std::move(services))
{
    m_clock = m_services.link.clock ? m_services.link.clock : &platform::SystemClock();
}

std::unique_ptr<CUsbLink> CUpdateDevice::NewLink() const
{
    return std::make_unique<CUsbLink>(nullptr, nullptr, "", m_services.link);
}

bool CUpdateDevice::Open(Conn& c, DWORD dwModelSN, DWORD dwDeviceNumber)
{
    if (!c.link) c.link = NewLink();
    if (!c.kal) {
        c.kal = std::make_unique<CKalCmd>(c.link.get());
        c.kal->m_bUpdater = 1;
        c.kal->m_dwBusyWaitLimitMs = kBusyWaitLimitMs;
    }
    c.kal->m_bAlign64 = m_job.m_bNewProtocol ? 0 : 1;
    const DWORD dwRet = m_job.m_bMultiPrinter ? c.link->OpenUsbByPath(m_job.m_szDevicePath)
                                              : c.link->OpenByModel(dwModelSN, dwDeviceNumber, UPDATER_ENUM_FLAGS, 3);
    c.open = dwRet == OPEN_OK && c.link->IsLinkOpen();
    if (c.open) m_dwOpenedModel = c.link->m_dwModelSN;
    if (c.open && m_job.m_bDeviceLog) c.kal->SetLogEnable(LOG_SUMMARY, DEVICE_LOG_NAME, true);
    return c.open;
}

void CUpdateDevice::Close(Conn& c)
{
    if (c.link) {
        c.link->CancelAllIo();
        c.link->CloseUsb();
    }
    c.open = false;
}

void CUpdateDevice::Progress(uint32_t dwType, uint32_t dwValue)
{
    if (m_services.progress) m_services.progress->SendProgress(m_job.m_hWnd, dwType, dwValue);
}

void CUpdateDevice::Pause(Conn& c)
{
    if (m_job.m_bFixedDelay)
        m_clock->SleepMs(kFixedDelayMs);
    else
        c.kal->WaitBusy(500, false, true);
}

bool CUpdateDevice::ReadFile(const std::wstring& path, std::vector<BYTE>& data, DWORD& size)
{
    size = 0;
    return !path.empty() && CUpdateJob::ReadWholeFile(path, data, size);
}

void CUpdateDevice::SetError(DWORD dwError, const std::string& text)
{
    m_job.m_dwLastError = dwError;
    m_job.m_szError = text.substr(0, JOB_ERROR_TEXT_MAX - 1);
}

// ---- Identity ----------------------------------------------------------------------------------

bool CUpdateDevice::OpenUpdatePrinter(CUsbLink& dialogLink, DWORD dwModelSN)
{
    auto tryOpen = [&](DWORD m) {
        Conn temp;
        temp.link = NewLink();
        temp.link->OpenByModel(m, 1, UPDATER_ENUM_FLAGS, 3); // only the long-lived link decides
        temp.link->CloseUsb();
        return dialogLink.OpenByModel(m, 1, UPDATER_ENUM_FLAGS, 3) == OPEN_OK;
    };
    bool bOk = tryOpen(dwModelSN);
    m_job.m_dwOpenModelSN = dwModelSN;
    if (!bOk && dwModelSN > 18) {
        bOk = tryOpen(kGenericModel);
        m_job.m_dwOpenModelSN = kGenericModel;
    }
    if (!bOk) {
        m_job.m_dwOpenModelSN = 0;
        return false;
    }
    if (m_job.m_bMultiPrinter) m_job.m_szDevicePath = dialogLink.DevicePathW(); // the reads open by it
    if (m_services.bSingleOpen) dialogLink.CloseUsb();
    ReadPrinterInfo();
    return true;
}

bool CUpdateDevice::ReadPrinterInfo()
{
    Conn c;
    if (!Open(c, m_job.m_dwOpenModelSN, 1)) return false;
    const DWORD dwModel = m_job.m_dwOpenModelSN;
    char szVersion[JOB_SHORT_TEXT_MAX] = {};
    if (c.kal->GetFirmwareVersion(szVersion, sizeof szVersion) != KAL_OK) return false;
    m_job.m_szPrinterVersion = WidenBytes(szVersion, sizeof szVersion);
    const bool bRead = !m_job.m_szPrinterVersion.empty();

    const BYTE* p = nullptr;
    DWORD n = 0;
    if (IsModelIn(kVersion2Models, dwModel)) {
        m_job.m_szPrinterVersion2.clear();
        if (c.kal->DoCommand0(CMD_VERSION2, true) == KAL_OK) {
            c.kal->GetResponseData(&p, &n);
            const std::string v = ExtractVersion2(p, n);
            m_job.m_szPrinterVersion2 = WidenBytes(v.c_str(), std::min<size_t>(v.size(), JOB_SHORT_TEXT_MAX - 1));
        }
    }
    if (CardIdModel(dwModel) && c.kal->DoCommand0(CMD_PRINTER_ID, true) == KAL_OK) {
        c.kal->GetResponseData(&p, &n);
        if (p && n >= 1 && (p[0] & 1)) m_job.m_bCardExtra = true;
    }
    if (m_job.m_bSecondCpu) {
        const BYTE b = c.kal->DoCommand0(CMD_CPU2_VERSION, true);
        c.kal->GetResponseData(&p, &n);
        // Only the printer's answer without a version says there is no second processor; a
        // question that went unanswered leaves the package's word.
        if (b == KAL_OK && p && n)
            m_job.m_szPrinterCpu2Version =
                WidenBytes(reinterpret_cast<const char*>(p), std::min<DWORD>(n, JOB_SHORT_TEXT_MAX - 1));
        else if (b == KAL_OK)
            m_job.m_bSecondCpu = false;
    }
    if (m_job.m_bBootImages && IsModelIn(kBootImageModels, dwModel)) {
        BYTE rec[DEVICE_STATE_SIZE] = {};
        if (c.kal->GetDeviceInfo(CMD_DEVICE_STATE, rec, sizeof rec) == KAL_OK &&
            !(rec[STATE_FLAGS_23] & STATE23_BOOT_IMAGES))
            m_job.m_bBootImages = false;
    }
    return bRead;
}

bool CUpdateDevice::ReadPrinterId(std::wstring* pText)
{
    Conn c;
    if (!Open(c, m_job.m_dwModelSN, 1)) {
        if (pText) pText->clear();
        return false;
    }
    if (!m_job.m_bNoReadyWait) c.kal->WaitBusy(500, false, true);
    const BYTE b = c.kal->DoCommand0(CMD_PRINTER_ID, true);
    const BYTE* p = nullptr;
    DWORD n = 0;
    c.kal->GetResponseData(&p, &n);
    const bool bData = b == KAL_OK && p && n > 0;
    const std::string text = bData ? PrinterIdText(p, n) : std::string(DEFAULT_PRINTER_ID);
    if (pText) *pText = WidenBytes(text.c_str(), text.size());
    return bData;
}

// ---- Download ------------------------------------------------------------------------------------

bool CUpdateDevice::PatchImage(std::vector<BYTE>& image, DWORD dwImageLen, DWORD dwModelSN, const std::wstring& szPatch)
{
    std::vector<BYTE> patch;
    DWORD dwPatchLen = 0;
    if (!ReadFile(szPatch, patch, dwPatchLen)) return true; // no readable table: the image goes as it is
    const PatchRange* r = dwModelSN == 22 ? kPatchModel22 : kPatchOthers;
    const size_t count = dwModelSN == 22 ? std::size(kPatchModel22) : std::size(kPatchOthers);
    // Every range must lie inside both files before anything is copied.
    for (size_t i = 0; i < count; ++i)
        if (uint64_t(r[i].src) + r[i].len > dwPatchLen || uint64_t(r[i].dst) + r[i].len > dwImageLen) return false;
    for (size_t i = 0; i < count; ++i) std::memcpy(image.data() + r[i].dst, patch.data() + r[i].src, r[i].len);
    return true;
}

// The transfer one block at a time, so that a display can follow the bytes sent; the frames
// are those of one SendDataBlocks over the whole file.
BYTE CUpdateDevice::SendBlocks(Conn& c, BYTE byTarget, WORD wCmd, const BYTE* pData, DWORD dwLen, DWORD dwBlock,
                               bool bWait)
{
    if (dwLen == 0) return c.kal->SendDataBlocks(wCmd, pData, dwLen, dwBlock, bWait);
    BYTE b = 0;
    for (DWORD at = 0; at < dwLen;) {
        const DWORD n = std::min(dwBlock, dwLen - at);
        b = c.kal->SendDataBlocks(wCmd, pData + at, n, dwBlock, bWait);
        if (b != KAL_OK && b != KAL_SENT) return b;
        at += n;
        if (m_services.progress) m_services.progress->BlockSent(byTarget, at);
    }
    return b;
}

bool CUpdateDevice::SendTargetFile(Conn& c, BYTE byTarget, const BYTE* pData, DWORD dwLen)
{
    if (m_services.progress)
        m_services.progress->TransferStarted(byTarget, dwLen, (dwLen + kImageBlock - 1) / kImageBlock);
    const BYTE b = SendBlocks(c, byTarget, CMD_NEW_DATA, pData, dwLen, kImageBlock, false);
    if (m_services.progress) m_services.progress->TransferEnded(byTarget, b);
    return b == KAL_OK;
}

// The companion files a download sends besides its image, read before anything is sent.
struct CUpdateDevice::SequenceFiles {
    std::vector<BYTE> part0, part1, card;
    DWORD n0 = 0, n1 = 0, nCard = 0;
    bool has0 = false, has1 = false, hasCard = false;
    bool path0 = false, path1 = false; // the part came from a configured file, not a built-in block
};

// Reads every file the download of `nKind` sends after its image has been read: the
// companions of the newer protocol (or the built-in part blocks of models 68 and 78), the
// extra card file the printer asked for, and the parameter-memory file of a main download.
// A file that is missing or unreadable sets its error and answers false.
bool CUpdateDevice::LoadSequenceFiles(int nKind, SequenceFiles& f)
{
    auto unreadable = [&](const std::wstring& path) {
        SetError(DL_IMAGE_UNREADABLE, std::string(IMAGE_ERROR_TEXT) + " (" + platform::WideToUtf8(path) + ")");
        return false;
    };
    const bool bMain = nKind == IMAGE_KIND_MAIN || nKind == IMAGE_KIND_MAIN5 || nKind == IMAGE_KIND_ALT;
    if (bMain && m_job.m_bEepromFile) {
        std::vector<BYTE> data;
        DWORD len = 0;
        if (!ReadFile(m_job.m_szEepromFile, data, len) || len == 0) return unreadable(m_job.m_szEepromFile);
    }
    if (!m_job.m_bNewProtocol) return true; // the older sequence sends the image alone

    const std::wstring* part0 = nullptr;
    const std::wstring* part1 = nullptr;
    switch (nKind) {
    case IMAGE_KIND_SECONDARY:
        part0 = &m_job.m_szSecondaryPart0;
        part1 = &m_job.m_szSecondaryPart1;
        break;
    case IMAGE_KIND_MAIN:
    case IMAGE_KIND_MAIN5:
        part0 = &m_job.m_szMainPart0;
        part1 = &m_job.m_szMainPart1;
        break;
    case IMAGE_KIND_GENERIC:
        part0 = &m_job.m_szGenericPart0;
        part1 = &m_job.m_szGenericPart1;
        break;
    case IMAGE_KIND_ALT:
        part0 = &m_job.m_szAltPart0;
        part1 = &m_job.m_szAltPart1;
        break;
    default: break;
    }

    // The built-in part blocks of models 68 and 78 travel with their packages.
    const DWORD dwOpen = m_job.m_dwOpenModelSN;
    const bool bBuiltIn = nKind == IMAGE_KIND_MAIN && (dwOpen == 68 || dwOpen == 78);
    auto partBlock = [&](unsigned nPart, std::vector<BYTE>& data, DWORD& len) {
        wchar_t name[64];
        std::swprintf(name, 64, PART_BLOCK_FILE_PATTERN, unsigned(dwOpen), nPart);
        const DWORD want = nPart == 1 ? PART1_BLOCK_SIZE : dwOpen == 68 ? PART0_BLOCK_SIZE_M68 : PART0_BLOCK_SIZE_M78;
        const std::wstring path = m_job.m_szAppDir + wchar_t(platform::PathSeparator()) + name;
        if (!ReadFile(path, data, len) || len != want) {
            SetError(DL_PART_BLOCK_MISSING,
                     std::string(PART_BLOCK_ERROR_TEXT) + " (" + platform::WideToUtf8(name) + ")");
            return false;
        }
        return true;
    };
    auto part = [&](const std::wstring* path, unsigned nPart, std::vector<BYTE>& data, DWORD& len, bool& has,
                    bool& fromPath) {
        if (path && !path->empty()) {
            if (!ReadFile(*path, data, len)) return unreadable(*path);
            has = fromPath = true;
        } else if (bBuiltIn) {
            if (!partBlock(nPart, data, len)) return false;
            has = true;
        }
        return true;
    };
    if (!part(part0, 0, f.part0, f.n0, f.has0, f.path0) || !part(part1, 1, f.part1, f.n1, f.has1, f.path1))
        return false;

    // A configured card file must be there; a package without one sends none.
    if (nKind != IMAGE_KIND_CPU2 && m_job.m_bCardExtra && !m_job.m_szCardExtraFile.empty()) {
        if (!ReadFile(m_job.m_szCardExtraFile, f.card, f.nCard)) return unreadable(m_job.m_szCardExtraFile);
        f.hasCard = true;
    }
    return true;
}

// Stops at the first thing the printer refused; the files were read beforehand.
void CUpdateDevice::TargetSequence(Conn& c, std::vector<BYTE>& image, DWORD dwImageLen, int nKind, BYTE byTarget,
                                   const SequenceFiles& f, ImageEvidence& e)
{
    auto& kal = *c.kal;
    e.bBlocksTaken = e.bEndsConfirmed = false;
    if (byTarget != 3) {
        kal.DoCommand8305(0xFC, 26, 4);
        kal.DoCommand8305(0xFC, 24, 160);
        kal.DoCommand8305(0xFC, 25, 80);
        kal.DoCommand8305(0xFC, 26, 2);
        kal.DoCommand8305(0xFC, 26, 1);
    }

    // Selects target `t`, sends `p` to it and ends the target; false when the printer did not
    // take the selection (its blocks would land nowhere), a block, or the end (it neither
    // keeps nor starts what it received without it).
    bool bEnds = true;
    const auto sendTarget = [&](BYTE t, const BYTE* p, DWORD n) {
        if (kal.DoCommand1(CMD_TARGET_SELECT, t) != KAL_OK) return false;
        Pause(c);
        if (!SendTargetFile(c, t, p, n)) return false;
        if (kal.DoCommand0(CMD_TARGET_END, true) != KAL_OK) {
            bEnds = false;
            return false;
        }
        return true;
    };
    // Where the sequence stopped: a refused end means every block before it was taken.
    const auto stop = [&] { e.bBlocksTaken = !bEnds; };

    // A configured companion, or for the main image the built-in block of models 68 and 78.
    if (f.path0) {
        if (!sendTarget(0, f.part0.data(), f.n0)) return stop();
        m_clock->SleepMs(kTargetPauseMs);
    } else if (nKind == IMAGE_KIND_MAIN) {
        if (f.has0 && !sendTarget(0, f.part0.data(), f.n0)) return stop();
        m_clock->SleepMs(kTargetPauseMs);
        Pause(c);
    }

    if (f.path1) {
        Pause(c);
        if (!sendTarget(1, f.part1.data(), f.n1)) return stop();
        m_clock->SleepMs(kTargetPauseMs);
        Pause(c);
    } else if (nKind == IMAGE_KIND_MAIN) {
        if (f.has1 && !sendTarget(1, f.part1.data(), f.n1)) return stop();
        m_clock->SleepMs(kTargetPauseMs);
        Pause(c);
    }

    if (!sendTarget(byTarget, image.data(), dwImageLen)) return stop();
    m_clock->SleepMs(kTargetPauseMs);

    if (f.hasCard) {
        Pause(c);
        if (!sendTarget(3, f.card.data(), f.nCard)) return stop();
        m_clock->SleepMs(kTargetPauseMs);
    }
    e.bBlocksTaken = e.bEndsConfirmed = true;
}

void CUpdateDevice::Cpu2Sequence(Conn& c, const BYTE* pImage, DWORD dwLen, ImageEvidence& e)
{
    c.link->SetTimeOuts(kCpu2TimeOutMs, kCpu2TimeOutMs);
    m_clock->SleepMs(kCpu2StartPauseMs);
    e.bBlocksTaken = e.bEndsConfirmed = false;
    if (c.kal->DoCommand1(CMD_TARGET_SELECT, 6) != KAL_OK) return;
    if (m_services.progress) m_services.progress->TransferStarted(6, dwLen, (dwLen + kCpu2Block - 1) / kCpu2Block);
    const BYTE b = SendBlocks(c, 6, CMD_NEW_DATA, pImage, dwLen, kCpu2Block, true);
    if (m_services.progress) m_services.progress->TransferEnded(6, b);
    if (b != KAL_OK) return;
    e.bBlocksTaken = true;
    // An end of the target the printer did not take leaves the image unused.
    if (c.kal->DoCommand0(CMD_TARGET_END, true) != KAL_OK) return;
    e.bEndsConfirmed = true;
    m_clock->SleepMs(kTargetPauseMs);
}

void CUpdateDevice::OlderSequence(Conn& c, const BYTE* pImage, DWORD dwLen, BYTE byVariant, ImageEvidence& e)
{
    e.bBlocksTaken = e.bEndsConfirmed = false;
    if (c.kal->DoCommand1(CMD_OLD_ANNOUNCE, byVariant) != KAL_OK) return;
    if (m_services.progress) m_services.progress->TransferStarted(0xFF, dwLen, (dwLen + kImageBlock - 1) / kImageBlock);
    const BYTE b = SendBlocks(c, 0xFF, CMD_OLD_DATA, pImage, dwLen, kImageBlock, false);
    if (m_services.progress) m_services.progress->TransferEnded(0xFF, b);
    if (b != KAL_SENT) return;
    e.bBlocksTaken = true;
    // Without the end of the download the printer does not take the image in.
    if (c.kal->DoCommand0(CMD_OLD_END, true) != KAL_OK) return;
    e.bEndsConfirmed = true;
    m_clock->SleepMs(kTargetPauseMs);
}

std::wstring CUpdateDevice::WantVersion(int nKind, const std::vector<BYTE>& image, DWORD dwImageLen) const
{
    switch (nKind) {
    case IMAGE_KIND_MAIN:
        // Dual-bank images are left out: which bank the printer reports first is its own
        // choice, so their ends confirm them.
        if (dwImageLen == DUAL_BANK_IMAGE_SIZE) return {};
        // The package's version (model 26 with its region suffix) when this is its main image;
        // the header's own version for any other (a patched image keeps its header).
        return !m_job.m_szFileVersion.empty() ? m_job.m_szFileVersion : m_job.MainImageVersion(image, dwImageLen);
    case IMAGE_KIND_MAIN5: return m_job.MainImageVersion(image, dwImageLen); // the early image brings its own
    case IMAGE_KIND_ALT: return m_job.m_szAltVersion;
    case IMAGE_KIND_CPU2: return m_job.m_szCpu2Version;
    default: return {}; // kinds 0, 3 and 4: their ends confirm them
    }
}

void CUpdateDevice::FileFailure(int nKind, DWORD dwError)
{
    ImageEvidence e;
    e.nKind = nKind;
    e.dwFileError = dwError;
    if (m_job.m_printers.empty()) m_job.PrinterAt(0);
    for (PrinterRecord& r : m_job.m_printers) r.images.push_back(e);
}

bool CUpdateDevice::ReadVersionsAfter(Conn& c, DWORD dev, ImageEvidence& e)
{
    std::vector<ImageEvidence>& earlier = m_job.PrinterAt(dev - 1).images;
    const auto pending = [](const ImageEvidence& x) {
        return x.nKind != IMAGE_KIND_CPU2 && !x.szWantVersion.empty() && !x.bVersionRead;
    };
    if (e.nKind == IMAGE_KIND_CPU2) {
        if (!e.szWantVersion.empty()) {
            const BYTE b = c.kal->DoCommand0(CMD_CPU2_VERSION, true);
            const BYTE* p = nullptr;
            DWORD n = 0;
            c.kal->GetResponseData(&p, &n);
            e.bVersionRead = b == KAL_OK && p && n;
            if (e.bVersionRead)
                e.szVersionAfter =
                    WidenBytes(reinterpret_cast<const char*>(p), std::min<DWORD>(n, JOB_SHORT_TEXT_MAX - 1));
        }
        if (std::none_of(earlier.begin(), earlier.end(), pending)) return e.bVersionRead;
    }
    char szPrinter[JOB_SHORT_TEXT_MAX] = {};
    if (c.kal->GetFirmwareVersion(szPrinter, sizeof szPrinter) != KAL_OK) return false;
    const std::wstring text = WidenBytes(szPrinter, sizeof szPrinter);
    if (e.nKind != IMAGE_KIND_CPU2) {
        e.bVersionRead = true;
        e.szVersionAfter = text;
    }
    // An earlier image whose restart wait was left to this one (the second processor's image
    // follows the main image) is confirmed by the version the printer reports now.
    for (ImageEvidence& x : earlier)
        if (pending(x)) {
            x.bVersionRead = true;
            x.szVersionAfter = text;
        }
    m_job.PrinterAt(dev - 1).szVersionAfter = text;
    return true;
}

void CUpdateDevice::WaitBackAndRead(Conn& c, DWORD dwReopenModelSN, DWORD dev, ImageEvidence& e)
{
    Close(c);
    IUpdateProgress* progress = m_services.progress;
    m_clock->SleepMs(BACK_SETTLE_MS);
    const uint64_t start = m_clock->NowMs();
    DWORD shown = ~0u;
    bool bBack = false;
    for (;;) {
        const DWORD elapsed = DWORD((m_clock->NowMs() - start) / 1000);
        if (progress && elapsed != shown) progress->WaitingForPrinter(shown = elapsed, BACK_WAIT_S);
        if (Open(c, dwReopenModelSN, dev)) {
            e.bVersionRead = false;
            const bool bRead = ReadVersionsAfter(c, dev, e);
            // A printer that still answers with its old firmware may not have gone down yet.
            bBack = bRead && (e.szWantVersion.empty() || ReportsVersion(e.szVersionAfter, e.szWantVersion));
            if (bBack) {
                // Back from the last restart this run causes: a device error it reports now
                // fails the update as one after the transfer's restart does. It has just
                // answered: neither a busy wait nor a relink is owed here.
                DWORD dwErr = 0;
                c.kal->CheckDeviceStatus(dwErr, false, false, true, false, true, false, true);
                if (IsModelIn(kFailureStates, dwErr)) e.dwDeviceError = dwErr;
                Close(c);
                break;
            }
            Close(c);
        }
        if (elapsed >= BACK_WAIT_S) break;
        m_clock->SleepMs(BACK_POLL_MS);
    }
    if (progress) progress->WaitEnded(bBack, DWORD((m_clock->NowMs() - start) / 1000));
}

bool CUpdateDevice::DownloadImage(DWORD dwModelSN, DWORD dwReopenModelSN, const std::wstring& szImage,
                                  const std::wstring& szPatch, BYTE byVariant, WORD nWait, int nKind)
{
    m_job.m_dwLastError = 0;
    m_job.m_szError.clear();

    // Every file the download sends is read before the printer is opened: a missing one must
    // not leave a printer half-way through a download.
    std::vector<BYTE> image;
    DWORD dwImageLen = 0;
    if (!ReadFile(szImage, image, dwImageLen)) {
        SetError(DL_IMAGE_UNREADABLE, IMAGE_ERROR_TEXT);
        FileFailure(nKind, DL_IMAGE_UNREADABLE);
        return false;
    }
    if (nKind == IMAGE_KIND_MAIN && !szPatch.empty() && !PatchImage(image, dwImageLen, dwModelSN, szPatch)) {
        SetError(DL_PATCH_OUT_OF_RANGE, PATCH_ERROR_TEXT);
        FileFailure(nKind, DL_PATCH_OUT_OF_RANGE);
        return false;
    }
    SequenceFiles files;
    if (!LoadSequenceFiles(nKind, files)) {
        FileFailure(nKind, m_job.m_dwLastError);
        return false;
    }

    Conn c;
    c.link = NewLink(); // the engine comes with the first Open
    const DWORD dwCount = m_job.m_bMultiPrinter ? 1 : c.link->CountDevices(dwModelSN, UPDATER_ENUM_FLAGS);
    if (dwCount == 0) {
        m_job.m_dwLastError = DL_NO_PRINTER;
        FileFailure(nKind, DL_PRINTER_NOT_OPENED);
        m_job.m_dwLastError = DL_NO_PRINTER;
        return false;
    }
    // Without a restart wait the printer's answers to the ends of its targets are all there is.
    const bool bNoWait = (nKind != IMAGE_KIND_SECONDARY && m_job.m_bNoRestartWait) ||
        ((nKind == IMAGE_KIND_MAIN || nKind == IMAGE_KIND_GENERIC) && m_job.m_bSecondCpu);
    std::vector<ImageEvidence> ev(dwCount);
    for (ImageEvidence& e : ev) {
        e.nKind = nKind;
        // With the second processor's image to follow, its restart confirms this one's version.
        if (!(m_job.m_bNoRestartWait && nKind != IMAGE_KIND_SECONDARY))
            e.szWantVersion = WantVersion(nKind, image, dwImageLen);
    }
    std::vector<std::wstring> paths(dwCount);

    uint64_t tStart = 0;
    // The second processor's image follows: its restart confirms this image's version, which
    // is no failure of this download yet.
    const bool bVersionLater = bNoWait && !(m_job.m_bNoRestartWait && nKind != IMAGE_KIND_SECONDARY);
    const auto errorNow = [&](const ImageEvidence& e) {
        if (!bVersionLater) return ImageError(e);
        ImageEvidence now = e;
        now.szWantVersion.clear();
        return ImageError(now);
    };
    // Every exit from here closes the link and adds this image's evidence to each printer's
    // record; the download's code is that of the first printer it failed on.
    auto finish = [&](bool bResult) {
        Close(c);
        const bool bSlow = nKind == IMAGE_KIND_BOOT && (m_clock->NowMs() - tStart) / 1000 > BOOT_IMAGE_TIME_LIMIT_S;
        DWORD dwFirst = 0;
        for (DWORD dev = dwCount; dev >= 1; --dev) {
            ImageEvidence& e = ev[dev - 1];
            if (bSlow && e.bOpened) e.bTooSlow = true;
            PrinterRecord& r = m_job.PrinterAt(dev - 1);
            if (r.szDevice.empty()) r.szDevice = paths[dev - 1];
            r.images.push_back(e);
            if (!dwFirst) dwFirst = errorNow(e);
        }
        if (dwFirst && m_job.m_dwLastError == 0) {
            switch (dwFirst) {
            case DL_BLOCK_REJECTED: SetError(dwFirst, REJECTED_ERROR_TEXT); break;
            case DL_PRINTER_NOT_OPENED: SetError(dwFirst, NOT_OPENED_ERROR_TEXT); break;
            case DL_VERSION_NOT_CONFIRMED: SetError(dwFirst, VERSION_ERROR_TEXT); break;
            case DL_NOT_BACK: SetError(dwFirst, NOT_BACK_ERROR_TEXT); break;
            case DL_NOT_READY: SetError(dwFirst, NOT_READY_ERROR_TEXT); break;
            default: m_job.m_dwLastError = dwFirst; break;
            }
        }
        if (bSlow) {
            m_job.m_dwLastError = DL_BOOT_TOO_SLOW;
            return false;
        }
        // One printer: its own evidence decides. Several: the download answers true unless
        // no printer got the image (what each printer got is in its record).
        if (dwCount == 1) return bResult && errorNow(ev[0]) == 0;
        return bResult && std::any_of(ev.begin(), ev.end(), [](const ImageEvidence& e) { return e.bOpened; });
    };

    for (DWORD dev = dwCount; dev >= 1; --dev) {
        ImageEvidence& e = ev[dev - 1];
        for (DWORD attempt = 1; attempt <= kOpenAttempts; ++attempt) {
            if (Open(c, dwModelSN, dev)) {
                if (nKind == IMAGE_KIND_CPU2) {
                    e.bReady = true;
                    break;
                }
                if (c.kal->DoCommand0(RDS_RSS, true) == KAL_OK) {
                    e.bReady = true;
                    break;
                }
            }
            // The last attempt keeps a link that opened: its printer still gets the image.
            if (attempt == kOpenAttempts) break;
            Close(c);
            m_clock->SleepMs(kAttemptPauseMs);
        }
        // A printer that never opened received nothing: it failed, whatever comes later.
        if (!c.open) {
            if (c.link->LogWanted(LOG_SUMMARY))
                c.link->LogLine(LOG_SUMMARY, "DownloadImage: device %u did not open, error 0x%X\n", unsigned(dev),
                                unsigned(DL_PRINTER_NOT_OPENED));
            continue;
        }
        e.bOpened = true;
        paths[dev - 1] = c.link->DevicePathW();
        if (nKind == IMAGE_KIND_MAIN && m_job.m_bHaveDeviceData) {
            const DWORD at = dwModelSN == 13 ? kDeviceDataAtModel13 : kDeviceDataAt;
            const DWORD n = m_job.m_dwDeviceDataLen;
            if (n <= m_job.m_pDeviceData.size() && uint64_t(at) + n <= dwImageLen)
                std::memcpy(image.data() + at, m_job.m_pDeviceData.data(), n);
        }

        if (m_job.m_bNewProtocol) {
            switch (nKind) {
            case IMAGE_KIND_CPU2: Cpu2Sequence(c, image.data(), dwImageLen, e); break;
            case IMAGE_KIND_BOOT: TargetSequence(c, image, dwImageLen, nKind, 3, files, e); break;
            case IMAGE_KIND_SECONDARY:
            case IMAGE_KIND_MAIN:
            case IMAGE_KIND_GENERIC:
            case IMAGE_KIND_MAIN5:
            case IMAGE_KIND_ALT: TargetSequence(c, image, dwImageLen, nKind, 2, files, e); break;
            default: break;
            }
        } else {
            OlderSequence(c, image.data(), dwImageLen, byVariant, e);
        }
    }
    // Whether printer `dev` took the whole transfer (the restart wait has something to check).
    const auto transferred = [&](DWORD dev) {
        const ImageEvidence& e = ev[dev - 1];
        return e.bOpened && e.bReady && e.bBlocksTaken && e.bEndsConfirmed;
    };

    if (nKind == IMAGE_KIND_BOOT) tStart = m_clock->NowMs();

    DWORD dwLastDeviceError = 0;
    if (IsModelIn(kStatusAfterDownloadModels, dwModelSN) && c.open) {
        m_clock->SleepMs(kTargetPauseMs);
        DWORD dwErr = 0;
        c.kal->CheckDeviceStatus(dwErr, false, false, false, false, false, true, true);
        dwLastDeviceError = dwErr;
        if (IsModelIn(kEarlyFailureStates, dwErr)) {
            ev[0].dwDeviceError = dwErr;
            m_job.m_dwLastError = dwErr;
            return finish(false);
        }
    }
    Close(c);
    image.clear();
    image.shrink_to_fit();

    // A single printer that did not take the whole transfer has failed: the run ends now
    // rather than after the restart wait (a printer that refused a block keeps the image it
    // had, or none; switching it off and on and updating again is what helps).
    if (dwCount == 1 && !transferred(1)) return finish(false);
    if (std::none_of(ev.begin(), ev.end(), [](const ImageEvidence& e) { return e.bOpened; })) return finish(false);
    if (bNoWait) return finish(true);

    DWORD dwWait = nWait;
    if (nKind == IMAGE_KIND_MAIN && dwModelSN == 5) dwWait += kModel5ExtraWait;

    if (nKind != IMAGE_KIND_CPU2) {
        m_clock->SleepMs(kAttemptPauseMs);
        if (Open(c, dwReopenModelSN, 1)) {
            DWORD dwErr = 0;
            c.kal->CheckDeviceStatus(dwErr, false, false, false, false, false, false, false);
            Close(c);
            if (dwErr) dwLastDeviceError = dwErr;
            if (IsModelIn(kEarlyFailureStates, dwErr)) {
                ev[0].dwDeviceError = dwErr;
                m_job.m_dwLastError = dwErr;
                return finish(false);
            }
        }
    }

    const bool bCountdown = !m_job.m_bQuiet && m_job.m_bShowCountdown;
    for (DWORD s = dwWait + 1; s-- > 0;) {
        if (bCountdown) Progress(UP_COUNTDOWN, s);
        m_clock->SleepMs(1000);
    }
    if (bCountdown) Progress(UP_COUNTDOWN, UP_COUNTDOWN_END);

    for (DWORD dev = dwCount; dev >= 1; --dev) {
        // A printer that did not take the transfer is neither checked nor told to restart.
        if (!transferred(dev)) continue;
        ImageEvidence& e = ev[dev - 1];
        e.bRestartChecked = true;
        // Opens and ready checks until the printer answers ready (30 attempts).
        auto attempts = [&](bool bCheckOpen) {
            BYTE b = 0;
            for (DWORD attempt = 1; attempt <= kOpenAttempts; ++attempt) {
                const bool bOpened = Open(c, dwReopenModelSN, dev);
                if (bOpened || !bCheckOpen) {
                    b = c.kal->DoCommand0(RDS_RSS, true);
                    if (b == KAL_OK) return b;
                }
                Close(c);
                m_clock->SleepMs(kAttemptPauseMs);
            }
            return b;
        };
        attempts(true);
        if (c.kal->WaitBusy(1000, false, true) != 1) {
            Close(c);
            m_clock->SleepMs(kAttemptPauseMs);
            attempts(false);
        }
        c.kal->WaitBusy(5000, false, true);
        if (c.kal->DoCommand0(RDS_RSS, true) != KAL_OK) {
            if (dwCount == 1 && dwLastDeviceError > kDeviceErrorFloor) {
                Progress(UP_DEVICE_ERROR, dwLastDeviceError);
                c.link->CancelAllIo();
            }
            Close(c);
            continue;
        }
        e.bBackReady = true;
        DWORD dwErr = 0;
        c.kal->CheckDeviceStatus(dwErr, false, false, true, true, true, true, true);
        if (IsModelIn(kFailureStates, dwErr)) {
            e.dwDeviceError = dwErr;
            if (dwCount == 1) Progress(UP_DEVICE_ERROR, dwErr);
            Close(c);
            continue;
        }
        // Code 0: a main image is started by the restart command, and its version is asked
        // for once the printer is back from that restart (the last one this run causes).
        if (nKind == IMAGE_KIND_MAIN && !m_job.m_bNoRestartCommand) {
            if (IsModelIn(kRestartE032Models, dwModelSN))
                c.kal->DoCommand0(CMD_RESTART_E032, true);
            else
                c.kal->DoCommand1(CMD_STOP_RESUME, 1);
            WaitBackAndRead(c, dwReopenModelSN, dev, e);
        } else {
            ReadVersionsAfter(c, dev, e);
        }
        Close(c);
    }
    return finish(true);
}

// ---- Maintenance operations ------------------------------------------------------------------------

int CUpdateDevice::QueryBootState()
{
    if (IsModelIn(kBootStateFixedModels, m_job.m_dwOpenModelSN)) return BOOT_STATE_A;
    Conn c;
    if (!Open(c, m_job.m_dwOpenModelSN, 1)) return BOOT_STATE_NONE;
    // A byte the printer did not send is no state: the answer is then that of a printer not
    // reached, no boot image, rather than an image the printer never asked for.
    auto read = [&](BYTE addr, bool& bRead) -> BYTE {
        const BYTE* p = nullptr;
        DWORD n = 0;
        bRead = false;
        if (c.kal->DoCommand1(CMD_PARAM_READ, addr) != KAL_OK) return 0;
        c.kal->GetResponseData(&p, &n);
        bRead = p && n;
        return bRead ? p[0] : 0;
    };
    bool bReadA = false, bReadB = false, bReadC = false;
    const BYTE a = read(kBootParamA, bReadA), b = read(kBootParamB, bReadB), d = read(kBootParamC, bReadC);
    if (!bReadA) return BOOT_STATE_NONE;
    if (a == 0xA1) return !bReadC ? BOOT_STATE_NONE : d == 0xA0 ? BOOT_STATE_B : BOOT_STATE_A;
    if (!bReadB) return BOOT_STATE_NONE;
    return b != 1 ? BOOT_STATE_A : BOOT_STATE_NONE;
}

bool CUpdateDevice::WriteCardFlag()
{
    const DWORD m = m_job.m_dwModelSN, o = m_job.m_dwOpenModelSN;
    if (!(m == 37 || m == 38 || (m >= 42 && m <= 46) || (o >= 59 && o <= 62))) return false;
    std::vector<BYTE> image;
    DWORD len = 0;
    if (!ReadFile(m_job.m_szMainImage, image, len) || len == 0) return false;
    const BYTE v = len > 62 ? image[62] : 0;
    const BYTE flag = (v == '1' || v == '7' || v == '8' || v == '9') ? 1 : 0;
    Conn c;
    if (!Open(c, o, 1)) return false;
    return c.kal->DoCommand2(CMD_PARAM_WRITE, kCardFlagParam, flag) == KAL_OK;
}

bool CUpdateDevice::MarkUpdate(bool bStart)
{
    const DWORD o = m_job.m_dwOpenModelSN;
    if (!IsModelIn(kMarkModels, o)) return false;
    Conn c;
    if (!Open(c, o, 1)) return false;
    const DWORD mark = IsModelIn(kMarkAt240Models, o) ? kMarkAddrLow : kMarkAddrHigh;
    bool bOk = c.kal->DoCommand3(CMD_PARAM_WRITE16, BYTE(mark >> 8), BYTE(mark), bStart ? 1 : 0) == KAL_OK;
    if (!bStart) {
        const DWORD at = IsModelIn(kCounterAt241Models, o) ? kUpdateCounterLow : kUpdateCounterHigh;
        BYTE value = 1;
        if (c.kal->DoCommand2(CMD_PARAM_READ16, BYTE(at >> 8), BYTE(at)) == KAL_OK) {
            const BYTE* p = nullptr;
            DWORD n = 0;
            c.kal->GetResponseData(&p, &n);
            if (p && n) value = BYTE(p[0] + 1);
        }
        bOk = c.kal->DoCommand3(CMD_PARAM_WRITE16, BYTE(at >> 8), BYTE(at), value) == KAL_OK && bOk;
    }
    return bOk;
}

bool CUpdateDevice::WriteEepromFile()
{
    if (!m_job.m_bEepromFile) return false;
    std::vector<BYTE> data;
    DWORD len = 0;
    if (!ReadFile(m_job.m_szEepromFile, data, len) || len == 0) return false;
    // The file must fit the parameter memory's 16-bit addresses from the first one on.
    if (uint64_t(m_job.m_wEepromAddr) + len > 0x10000) return false;
    Conn c;
    c.link = NewLink();
    const DWORD dwCount = m_job.m_bMultiPrinter ? 1 : c.link->CountDevices(m_job.m_dwOpenModelSN, UPDATER_ENUM_FLAGS);
    if (dwCount == 0) return false;
    for (DWORD dev = dwCount; dev >= 1; --dev) {
        if (!Open(c, m_job.m_dwOpenModelSN, dev)) return false;
        // A byte the printer did not confirm is not written: the file is not in, stop there.
        for (DWORD i = 0; i < len; ++i) {
            const DWORD addr = m_job.m_wEepromAddr + i;
            if (c.kal->DoCommand3(CMD_PARAM_WRITE16, BYTE(addr >> 8), BYTE(addr), data[i]) != KAL_OK) {
                Close(c);
                return false;
            }
        }
        Close(c);
    }
    return true;
}

bool CUpdateDevice::ReadDeviceData()
{
    m_job.m_pDeviceData.clear();
    m_job.m_dwDeviceDataLen = 0;
    m_job.m_bHaveDeviceData = false;
    Conn c;
    if (!Open(c, m_job.m_dwOpenModelSN, 1)) return false;
    if (m_job.m_bNewProtocol || m_job.m_dwOpenModelSN == 13) {
        BYTE rec[DEVICE_STATE_SIZE] = {};
        if (c.kal->GetDeviceInfo(CMD_DEVICE_STATE, rec, sizeof rec) != KAL_OK ||
            !(rec[STATE_FLAGS_22] & STATE22_DEVICE_DATA))
            return false;
    }
    const BYTE* p = nullptr;
    DWORD n = 0;
    if (c.kal->DoCommand0(CMD_DEVICE_DATA_KIND, true) != KAL_OK) return false;
    c.kal->GetResponseData(&p, &n);
    if (!p || n < 4 || !(p[3] == 'P' || p[3] == 'Q' || p[3] == 'R')) return false;

    std::vector<BYTE> block;
    block.reserve(DEVICE_DATA_MAX);
    // Pieces are appended while they fit; an empty piece or a full buffer ends the read.
    while (c.kal->DoCommand0(CMD_DEVICE_DATA_PIECE, true) == KAL_OK) {
        c.kal->GetResponseData(&p, &n);
        if (!p || n == 0 || block.size() + n > DEVICE_DATA_MAX) break;
        block.insert(block.end(), p, p + n);
    }
    if (!DeviceDataCheckPasses(block)) return false;
    m_job.m_dwDeviceDataLen = DWORD(block.size());
    m_job.m_pDeviceData = std::move(block);
    m_job.m_bHaveDeviceData = true;
    return true;
}

bool CUpdateDevice::FirstUseMark(bool bRestart)
{
    Conn c;
    if (!Open(c, m_job.m_dwOpenModelSN, 1)) return false;
    if (c.kal->DoCommand1(CMD_PARAM_READ, kFirstUseParam) != KAL_OK) return false;
    const BYTE* p = nullptr;
    DWORD n = 0;
    c.kal->GetResponseData(&p, &n);
    if (!p || n == 0) return false;
    if (p[0] == kFirstUseMark) return true;

    DWORD dwCounter = 0;
    if (c.kal->GetPrintCounter(dwCounter) != KAL_OK) {
        if (!c.kal->WaitRelinkUsb(true, 0) || c.kal->GetPrintCounter(dwCounter) != KAL_OK) return false;
    }
    if (dwCounter >= kFirstUseCounterLimit) return false;
    // The mark counts as written when the printer confirmed both bytes; without them the
    // restart that would take the mark into use is not sent.
    if (c.kal->DoCommand2(CMD_PARAM_WRITE, kFirstUseParam, kFirstUseMark) != KAL_OK ||
        c.kal->DoCommand2(CMD_PARAM_WRITE, kFirstUseParam2, 1) != KAL_OK)
        return false;
    if (bRestart) {
        // A printer that stays busy is waited for at most BUSY_WAIT_LIMIT_S each time.
        auto waitIdle = [&] {
            for (DWORD t = 0; t < BUSY_WAIT_LIMIT_S * 2 && c.kal->IsBusy(false); ++t) m_clock->SleepMs(500);
        };
        waitIdle();
        if (c.kal->DoCommand1(CMD_STOP_RESUME, 1) != KAL_OK) return false;
        m_clock->SleepMs(2000);
        waitIdle();
    }
    return true;
}

} // namespace vumo::fwupdater
