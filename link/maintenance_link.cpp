// The maintenance link of the firmware updater: USB printers found by model through the
// device-interface enumeration, opened by their device number, with wide-character paths.
#include "link/updater_catalogue.h"
#include "link/usb_link.h"
#include "platform/wide_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vumo::link {
namespace {

// Instance ids of the printers of one model begin with this text (either case).
std::string InstancePrefix(WORD vid, WORD pid)
{
    // For VID 0x0D16 and PID 0x0509 this is USB\VID_0D16&PID_0509.
    return "USB\\" + FormatVidPid(vid, pid);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    // The length test comes first so that the loop can index both texts by the prefix length.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The VID/PID of a model the updater knows (the placeholder rows carry one no printer has).
bool UpdaterModelIds(DWORD dwModelSN, WORD& vid, WORD& pid)
{
    // On false, vid and pid are left untouched, so callers set them to 0 beforehand.
    if (dwModelSN < MODEL_FIRST || dwModelSN > UPDATER_MODEL_LAST) return false;
    const DWORD v = UpdaterVidPid(dwModelSN);
    vid = WORD(v >> 16);
    pid = WORD(v);
    return true;
}

// A supplied enumeration service takes precedence; null selects the system's own.
platform::IDeviceEnum& Enumeration(platform::IDeviceEnum* e)
{
    return e ? *e : platform::SystemDeviceEnum();
}

} // namespace

// Returns 0 for a failed enumeration and for an unknown model selected by VID/PID, as well as for
// no printer; only the log tells a failure apart. Without ENUM_BY_VIDPID the model does not filter
// anything and every listed slot counts. Paths are appended to pPaths, which is not cleared first.
DWORD CUsbLink::CountDevices(DWORD dwModelSN, DWORD dwEnumFlags, std::vector<std::string>* pPaths)
{
    WORD vid = 0, pid = 0;
    const bool bKnown = UpdaterModelIds(dwModelSN, vid, pid);
    const bool bByIds = (dwEnumFlags & ENUM_BY_VIDPID) != 0;
    if (bByIds && !bKnown) return 0;
    const std::string prefix = InstancePrefix(vid, pid);

    std::vector<platform::DeviceInterfaceSlot> slots;
    // Only the low byte of the flags reaches the enumerator; filtering by VID/PID is done below on
    // the slots it returns.
    const uint32_t dwErr = Enumeration(m_services.deviceEnum)
                               .ListPrinterInterfaces(dwEnumFlags & 0xFF, platform::ENUM_MAX_INTERFACES, slots);
    if (dwErr != 0) {
        LogLine(LOG_SUMMARY, "CUsbLink::CountDevices(), enumeration failed, dwError = %u,\n", dwErr);
        return 0;
    }
    DWORD dwCount = 0;
    for (const auto& s : slots) {
        if (!s.listed) continue;
        if (bByIds && !StartsWithNoCase(s.instanceId, prefix)) continue;
        ++dwCount;
        if (pPaths) pPaths->push_back(s.path.substr(0, DEVICE_PATH_ENTRY_MAX - 1));
    }
    LogLine(LOG_SUMMARY, "CUsbLink::CountDevices(), model = %u, flags = 0x%X, count = %u,\n", dwModelSN, dwEnumFlags,
            dwCount);
    return dwCount;
}

// Picks one slot by zero-based index and reports its path and link state. As a side effect it may
// change m_dwModelSN and m_szVIDPID to match the printer actually found.
DWORD CUsbLink::FindDevice(const char* szClassGuid, DWORD dwIndex, std::string& path, DWORD& bLinked, DWORD dwEnumFlags,
                           DWORD dwVidPid)
{
    (void)szClassGuid; // the enumeration always walks the USB printer class
    path.clear();
    bLinked = 0;
    std::vector<platform::DeviceInterfaceSlot> slots;
    const uint32_t dwErr = Enumeration(m_services.deviceEnum)
                               .ListPrinterInterfaces(dwEnumFlags & 0xFF, platform::ENUM_MAX_INTERFACES, slots);
    if (dwErr != 0) return dwErr;

    // The selection by registry comparison has no caller; it selects by index like the plain walk.
    const platform::DeviceInterfaceSlot* chosen = nullptr;
    // With a VID/PID the index counts matching printers only; otherwise it is the raw slot number.
    // If slots 0 and 2 match, index 1 picks slot 2 here but slot 1 in the plain walk.
    if ((dwEnumFlags & ENUM_BY_VIDPID) && dwVidPid != 0) {
        const std::string prefix = InstancePrefix(WORD(dwVidPid >> 16), WORD(dwVidPid));
        DWORD dwMatch = 0;
        for (const auto& s : slots) {
            if (!s.listed || !StartsWithNoCase(s.instanceId, prefix)) continue;
            if (dwMatch++ == dwIndex) {
                chosen = &s;
                break;
            }
        }
    } else if (dwIndex < slots.size() && slots[dwIndex].listed) {
        chosen = &slots[dwIndex];
    }
    if (!chosen) return ENUM_NOTHING_CHOSEN;
    // Set before the path is checked, so the caller learns the link state even when an error is
    // returned for an empty path.
    bLinked = chosen->active ? 1 : 0;
    // The slot's own error code is preferred; OPEN_FAILED stands in when it has none.
    if (chosen->path.empty()) return chosen->detailError ? chosen->detailError : OPEN_FAILED;

    // Windows device paths ignore case and are kept in lower case; other device files do not.
    std::string lower = chosen->path;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The rfind at position 0 tests for a leading double backslash. The lower-case copy is still
    // used below for reading the ids in either case.
    path = lower.rfind("\\\\", 0) == 0 ? lower : chosen->path;

    WORD vid = 0, pid = 0;
    if (ReadVidPidFromPath(lower.c_str(), vid, pid)) {
        WORD mvid = 0, mpid = 0;
        const bool bKnown = UpdaterModelIds(m_dwModelSN, mvid, mpid);
        // The path shows which printer is really there. If its ids differ from those of the
        // current model, the link takes over the model they belong to; ids without a match leave
        // the model as it was.
        if (!bKnown || vid != mvid || pid != mpid) {
            UpdaterModel other;
            if (FindUpdaterModelByVidPid(DWORD(vid) << 16 | pid, other)) {
                const DWORD dwOther = other.dwModelSN;
                LogLine(LOG_SUMMARY, "CUsbLink::FindDevice(), model %u found as model %u,\n", m_dwModelSN, dwOther);
                m_dwModelSN = dwOther;
                CopyLinkText(m_szVIDPID, FormatVidPid(vid, pid));
            }
        }
    }
    return 0;
}

DWORD CUsbLink::OpenByModel(DWORD dwModelSN, DWORD dwDeviceNumber, DWORD dwEnumFlags, BYTE byOpenMode)
{
    // Rejected before any member changes, so an existing connection is left as it is.
    if (dwModelSN == MODEL_UNKNOWN || dwModelSN > UPDATER_MODEL_LAST) return OPEN_NOT_IN_CATALOGUE;
    m_bUseTcpip = 0;
    m_byOpenMode = byOpenMode;
    m_dwEnumFlags = dwEnumFlags;
    // Must be set before FindDevice runs, because that compares the found ids with it and may
    // replace it.
    m_dwModelSN = dwModelSN;
    m_dwDeviceNumber = dwDeviceNumber;
    m_bLinked = 0;
    m_pathText = platform::IDeviceFile::PathText::Utf8;
    WORD vid = 0, pid = 0;
    m_szVIDPID[0] = '\0';
    if (UpdaterModelIds(dwModelSN, vid, pid)) CopyLinkText(m_szVIDPID, FormatVidPid(vid, pid));

    // The old connection is closed before the search, so it is gone even if no printer is found
    // afterwards.
    CloseUsb();
    if (CountDevices(dwModelSN, dwEnumFlags) == 0) return OPEN_NOT_IN_CATALOGUE;
    std::string path;
    const DWORD dwVidPid = (dwEnumFlags & ENUM_BY_VIDPID) ? (DWORD(vid) << 16 | pid) : 0;
    // Device numbers start at 1 and indexes at 0. Number 0 wraps to 0xFFFFFFFF, which no slot
    // reaches, and so ends as OPEN_NOT_LINKED.
    const DWORD dwFind =
        FindDevice(platform::kUsbPrinterInterfaceClass, dwDeviceNumber - 1, path, m_bLinked, dwEnumFlags, dwVidPid);
    LogLine(LOG_SUMMARY, "CUsbLink::OpenByModel(), model = %u, device = %u, FindDevice = %u, linked = %u,\n", dwModelSN,
            dwDeviceNumber, dwFind, m_bLinked);
    // The link state decides here, not dwFind, which is only logged. A failed enumeration also
    // leaves it 0 and gives this same result.
    if (!m_bLinked) return OPEN_NOT_LINKED;
    CopyLinkText(m_szSymbolicLink, path);
    m_nLinkError = 0;
    const DWORD dwRet = CreatePipes();
    // Enabled only once the pipes are open; a failed open returns its code without it.
    if (dwRet == 0) EnableMutex(true);
    return dwRet;
}

std::wstring CUsbLink::DevicePathW() const
{
    return platform::Utf8ToWide(m_szSymbolicLink);
}

DWORD CUsbLink::OpenUsbByPath(const std::wstring& path)
{
    m_bUseTcpip = 0;
    m_nLinkError = 0;
    m_pathText = platform::IDeviceFile::PathText::Utf8;
    // Hands over to the overload for narrow text. The temporary UTF-8 string lives until that call
    // returns, so the callee may use the pointer only during the call.
    return OpenUsbByPath(platform::WideToUtf8(path).c_str());
}

} // namespace vumo::link
