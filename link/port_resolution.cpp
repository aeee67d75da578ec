// CUsbLink port resolution: printer names, IP addresses and device paths to an open
// channel, through the printer, port-monitor, USB enumeration and device-class keys.
#include "link/usb_link.h"
#include "platform/osinfo.h"
#include "platform/spooler.h"
#include <cstring>

namespace vumo::link {
namespace {

// The keys ending in a backslash get a printer, port or class name appended directly. kUsbEnumKey
// has no trailing backslash, so code that appends to it adds the separator itself.
const char kPrintersKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
const char kTcpPortsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
const char kUsbEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USB";
const char kDeviceClassesKey[] = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
const char kUsbPrinterClass[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// ReadText takes these as its byte limits. The spooler path in GetPrinterDriverAndPort cuts its
// names to kNameValueMax - 1, which is 255 characters.
constexpr size_t kNameValueMax = 256;
constexpr size_t kPathValueMax = 260;

// Changes ASCII letters only and does not depend on the locale; bytes above 0x7F pass unchanged.
char LowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = LowerChar(c);
    return s;
}

// Case-insensitive comparison of at most n characters, stopping where both texts end.
bool EqualNoCaseN(const std::string& a, const std::string& b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Positions past the end read as '\0', so a shorter text differs at the first extra
        // character of the longer one: "ab" and "abc" are equal for n = 2 but not for n = 3.
        const char ca = i < a.size() ? a[i] : '\0';
        const char cb = i < b.size() ? b[i] : '\0';
        if (LowerChar(ca) != LowerChar(cb)) return false;
        if (ca == '\0') return true;
    }
    return true;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    // The length test must come first, because std::string(text, n) reads n characters whatever
    // the length of text.
    return std::strlen(text) >= n && EqualNoCaseN(std::string(text, n), prefix, n);
}

// Reads a string value; any failure (absent, too long) leaves it empty.
std::string ReadText(platform::IRegistryKey& key, const char* name, size_t maxBytes, uint32_t* status = nullptr)
{
    std::string out;
    const uint32_t st = key.ReadString(name, maxBytes, out);
    // The status is handed out before the text is cleared, so a caller can tell a stored empty
    // value from a failed read. CheckIfTcpipPort depends on that difference.
    if (status) *status = st;
    if (st != platform::kRegOk) out.clear();
    return out;
}

// An IPv4 address in dotted-decimal form with an optional ":port" (1..65535).
bool ParseIpAddress(const std::string& text, std::string& ip, int& port)
{
    const size_t colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text as the address.
    const std::string addr = text.substr(0, colon);
    int parts = 0;
    size_t i = 0;
    // The loop also runs with i at the end of the text, so that a trailing dot counts as an empty
    // part: "1.2.3." reaches the j == i test below and is refused.
    while (i <= addr.size()) {
        size_t j = i;
        unsigned v = 0;
        while (j < addr.size() && addr[j] >= '0' && addr[j] <= '9' && j - i < 3) v = v * 10 + unsigned(addr[j++] - '0');
        if (j == i || v > 255) return false;
        ++parts;
        if (j == addr.size()) break;
        // A part stops after three digits, so v stays at 999 or less. A fourth digit is then found
        // here in place of the dot and refuses the text, as does a dot after the fourth part.
        if (addr[j] != '.' || parts == 4) return false;
        i = j + 1;
    }
    if (parts != 4) return false;
    // -1 tells the caller that the text named no port.
    port = -1;
    if (colon != std::string::npos) {
        const std::string p = text.substr(colon + 1);
        // Five digits at most keep v at 99999 or below, so the range test that follows works on a
        // value that has not wrapped.
        if (p.empty() || p.size() > 5) return false;
        unsigned v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + unsigned(c - '0');
        }
        if (v == 0 || v > 65535) return false;
        port = int(v);
    }
    // Set only once the whole text has passed, so a refused text leaves ip as it was.
    ip = addr;
    return true;
}

} // namespace

// A code of 0 or more in the services replaces the platform's own answer. The constructor stores
// the result in m_dwOsVersion, which later decides how handles are opened and how links are read.
WORD CUsbLink::GetOSVersionCode()
{
    if (m_services.osVersionCode >= 0) return WORD(m_services.osVersionCode);
    return platform::CurrentOsVersionCode();
}

// Picks the route by the form of the text: a USB device path, a device file under /dev/, or else a
// printer name or IP address, which OpenUsbPrinter2k tells apart.
DWORD CUsbLink::OpenPrinterLink(const char* szPrinter)
{
    if (!szPrinter) return OPEN_BAD_PARAM;
    if (StartsWithNoCase(szPrinter, "\\\\?\\USB")) return OpenUsbByPath(szPrinter);
    // A printer device file named directly (Linux: /dev/usb/lpN).
    if (platform::PathSeparator() == '/' && std::strncmp(szPrinter, "/dev/", 5) == 0) {
        // OpenUsb chooses socket or device file by this flag, so a value left from an earlier
        // network link has to be cleared.
        m_bUseTcpip = 0;
        CopyLinkText(m_szSymbolicLink, szPrinter);
        WORD vid = 0, pid = 0;
        // When the IDs cannot be read, the file is still opened and m_dwModelSN keeps its value.
        // Only IDs that were read and are not in the catalogue refuse the open.
        if (platform::QueryUsbIds(szPrinter, vid, pid)) {
            const DWORD dwModel = FindModelByVidPid(vid, pid);
            if (dwModel == MODEL_UNKNOWN) return OPEN_NOT_IN_CATALOGUE;
            m_dwModelSN = dwModel;
            CopyLinkText(m_szVIDPID, FormatVidPid(vid, pid));
        }
        return OpenUsb();
    }
    return OpenUsbPrinter2k(szPrinter);
}

// Requires a known model: a path without readable IDs leaves dwModel at MODEL_UNKNOWN and is
// refused before anything is opened. m_dwModelSN is overwritten even then.
DWORD CUsbLink::OpenUsbByPath(const char* szPath)
{
    if (!szPath) return OPEN_NOT_IN_CATALOGUE;
    CopyLinkText(m_szSymbolicLink, szPath);
    WORD vid = 0, pid = 0;
    DWORD dwModel = MODEL_UNKNOWN;
    if (ReadVidPidFromPath(m_szSymbolicLink, vid, pid)) dwModel = FindModelByVidPid(vid, pid);
    m_dwModelSN = dwModel;
    if (dwModel == MODEL_UNKNOWN) {
        LogLine(LOG_SUMMARY, "CUsbLink::OpenUsbByPath(), not a known device: %s,\n", m_szSymbolicLink);
        return OPEN_NOT_IN_CATALOGUE;
    }
    CopyLinkText(m_szVIDPID, FormatVidPid(vid, pid));
    return OpenUsb();
}

// Tries the text as an IP address first, then looks the printer's port up among the TCP/IP ports,
// and only then follows the registry from the printer to its USB device path.
DWORD CUsbLink::OpenUsbPrinter2k(const char* szPrinterName)
{
    if (!szPrinterName) return OPEN_BAD_PARAM;

    std::string ip;
    int nPort = -1;
    if (ParseIpAddress(szPrinterName, ip, nPort)) {
        m_bUseTcpip = 1;
        CopyLinkText(m_szIP, ip);
        // A suffix ":9101" gives 9101; without one nPort is still -1 and the default port is used.
        m_nPort = nPort > 0 ? nPort : DEFAULT_TCP_PORT;
        m_dwTimeOutR = m_dwTimeOutW = IP_TIMEOUT_MS;
        const DWORD dwRet = OpenUsb();
        // An address comes with no driver name to look up, so a fixed model number stands for it.
        // It is set only after a successful open.
        if (dwRet == OPEN_OK) m_dwModelSN = IP_ADDRESS_MODEL;
        return dwRet;
    }

    std::string driver, port;
    bool bKeyOpened = false;
    {
        uint32_t dwErr = 0;
        const std::string path = std::string(kPrintersKey) + szPrinterName;
        // Only tests that the printer's key exists; the key object is dropped at once.
        bKeyOpened = m_registry->Open(path, dwErr) != nullptr;
    }
    const DWORD dwDrv = GetPrinterDriverAndPort(szPrinterName, driver, port);
    // A lookup error ends the attempt only when the printer's key could not be opened either. With
    // the key present, a missing value just leaves its text empty.
    if (!bKeyOpened && dwDrv != 0) return dwDrv;
    FindModelByDriverName(driver.c_str(), m_dwModelSN);
    LogLine(LOG_SUMMARY, "CUsbLink::OpenUsbPrinter2k(), driver = \"%s\", port = \"%s\", m_dwModelSN = %u,\n",
            driver.c_str(), port.c_str(), m_dwModelSN);

    // A port without a configured number speaks on the printer port 9100.
    int nTcpPort = m_nPort ? m_nPort : DEFAULT_TCP_PORT;
    std::string tcpIp;
    // nTcpPort goes in holding the default and comes back changed only if the port's key has a
    // nonzero PortNumber.
    m_bUseTcpip = CheckIfTcpipPort(port.c_str(), tcpIp, nTcpPort) ? 1 : 0;
    m_nPort = nTcpPort;
    if (m_bUseTcpip) {
        CopyLinkText(m_szIP, tcpIp);
        // Has to follow the assignment of nTcpPort, because for these models the alternative port
        // takes precedence over the configured one.
        if (UsesAltTcpPort(m_dwModelSN)) m_nPort = ALT_TCP_PORT;
        const DWORD dwRet = OpenUsb();
        // The connection above was made with the earlier time-outs. ReadData passes m_dwTimeOutR
        // on each wait, so later reads use the new value.
        m_dwTimeOutR = m_dwTimeOutW = TCPIP_PORT_TIMEOUT_MS;
        return dwRet;
    }

    // USB: the printer's device instance, its USB device, the printer interface.
    uint32_t dwErr = 0;
    auto pnp = m_registry->Open(std::string(kPrintersKey) + szPrinterName + "\\PnPData", dwErr);
    // A missing key is reported as OPEN_NO_PRINTER; other registry errors are passed on unchanged.
    if (!pnp) return dwErr == platform::kRegNotFound ? OPEN_NO_PRINTER : dwErr;
    // Lower-cased here, as the prefix is below, because find compares case-sensitively.
    const std::string instanceId = Lower(ReadText(*pnp, "DeviceInstanceId", kNameValueMax));
    if (instanceId.empty()) return OPEN_NO_DEVICE_ID;

    std::string deviceKey, instanceKey;
    auto usb = m_registry->Open(kUsbEnumKey, dwErr);
    std::vector<std::string> devices;
    if (usb) usb->SubKeys(devices);
    // Walks the device and instance levels of the USB enumeration. The printer's instance ID
    // contains the ParentIdPrefix of the USB device it hangs on, and that links the two.
    for (const std::string& dev : devices) {
        auto devKey = m_registry->Open(std::string(kUsbEnumKey) + "\\" + dev, dwErr);
        if (!devKey) continue;
        std::vector<std::string> instances;
        devKey->SubKeys(instances);
        for (const std::string& inst : instances) {
            auto instKey = m_registry->Open(std::string(kUsbEnumKey) + "\\" + dev + "\\" + inst, dwErr);
            if (!instKey) continue;
            const std::string prefix = Lower(ReadText(*instKey, "ParentIdPrefix", kNameValueMax));
            // The empty test is essential: find with an empty text succeeds at position 0, so the
            // first instance without a prefix would be taken.
            if (!prefix.empty() && instanceId.find(prefix) != std::string::npos) {
                deviceKey = dev;
                instanceKey = inst;
                break;
            }
        }
        // The break above leaves only the instance loop; this one ends the device loop.
        if (!deviceKey.empty()) break;
    }
    if (deviceKey.empty()) return OPEN_FAILED;

    // Interface key names separate device and instance with '#'. For example, "VID_1234&PID_5678"
    // and "6&1a2b" give "VID_1234&PID_5678#6&1a2b".
    const std::string search = deviceKey + "#" + instanceKey;
    WORD vid = 0, pid = 0;
    ReadVidPidFromText(deviceKey.c_str(), vid, pid);

    const std::string classPath = std::string(kDeviceClassesKey) + kUsbPrinterClass;
    auto cls = m_registry->Open(classPath, dwErr);
    if (!cls) return OPEN_FAILED;
    std::vector<std::string> interfaces;
    cls->SubKeys(interfaces);
    std::string iface;
    for (const std::string& name : interfaces)
        if (name.find(search) != std::string::npos) {
            iface = name;
            break;
        }
    if (iface.empty()) return OPEN_FAILED;

    std::string link;
    // Below version code 14 the path is read from the SymbolicLink value; from 14 on it is derived
    // from the interface key's name, without another registry read.
    if (m_dwOsVersion < 14) {
        if (auto hash = m_registry->Open(classPath + "\\" + iface + "\\#", dwErr))
            link = ReadText(*hash, "SymbolicLink", kPathValueMax);
    } else if (iface.size() > 3) {
        link = iface;
        // A key name cannot contain backslashes, so the path is stored with '#' in their place:
        // "##?#USB#..." becomes "\\?\USB#...". The size test above makes index 3 valid.
        link[0] = link[1] = link[3] = '\\';
    }
    CopyLinkText(m_szSymbolicLink, link);
    // When the IDs are not in the catalogue, the model found through the driver name stays.
    if (const DWORD dwModel = FindModelByVidPid(vid, pid); dwModel != MODEL_UNKNOWN) {
        m_dwModelSN = dwModel;
        CopyLinkText(m_szVIDPID, FormatVidPid(vid, pid));
    }
    return OpenUsb();
}

// A port counts as TCP/IP when it has a key under the TCP/IP port monitor and that key yields a
// numeric address. ip is written only in that case.
bool CUsbLink::CheckIfTcpipPort(const char* szPortName, std::string& ip, int& nPort)
{
    if (!szPortName) return false;
    uint32_t dwErr = 0;
    auto key = m_registry->Open(std::string(kTcpPortsKey) + szPortName, dwErr);
    if (!key) return false;
    bool bTcp = false;
    uint32_t st = 0;
    const std::string address = ReadText(*key, "IPAddress", kPathValueMax, &st);
    // HostName is consulted only when IPAddress exists and is empty; an absent IPAddress means the
    // port is not taken as TCP/IP.
    if (st == platform::kRegOk) {
        if (!address.empty()) {
            ip = address;
            bTcp = true;
        } else {
            const std::string host = ReadText(*key, "HostName", kPathValueMax);
            if (host.size() >= 8 && host.find_first_not_of("0123456789.") == std::string::npos) {
                ip = host;
                bTcp = true;
            }
        }
    }
    uint32_t dwPort = 0;
    // Zero or a missing value keeps the port number the caller put in.
    if (key->ReadDword("PortNumber", dwPort) == platform::kRegOk && dwPort != 0) nPort = int(dwPort);
    return bTcp;
}

// The registry is asked first, and the spooler only when the printer's key cannot be opened. Both
// outputs are emptied at the start, so a failure leaves no old text.
DWORD CUsbLink::GetPrinterDriverAndPort(const char* szPrinterName, std::string& driver, std::string& port)
{
    driver.clear();
    port.clear();
    if (!szPrinterName) return OPEN_BAD_PARAM;
    uint32_t dwErr = 0;
    if (auto key = m_registry->Open(std::string(kPrintersKey) + szPrinterName, dwErr)) {
        uint32_t st = 0;
        driver = ReadText(*key, "Printer Driver", kNameValueMax, &st);
        port = ReadText(*key, "Port", kNameValueMax, &st);
        // This is the status of the "Port" read; a missing driver name shows only as an empty
        // driver.
        return st;
    }
    auto printer = m_services.spooler->Open(szPrinterName, false, dwErr);
    if (!printer) return dwErr;
    platform::PrinterInfo2 info;
    // Errors of GetInfo2 carry SPOOLER_ERROR_BASE, while those of opening the printer are returned
    // as they came.
    if (const uint32_t e = printer->GetInfo2(info); e != 0) return SPOOLER_ERROR_BASE | e;
    driver = info.driverName.substr(0, kNameValueMax - 1);
    port = info.portName.substr(0, kNameValueMax - 1);
    return 0;
}

// Returns 0 and the first linked interface whose path fits the VID/PID text. Otherwise the code
// tells how far the last interface key that opened got, so a later entry can replace the code of
// an earlier one.
DWORD CUsbLink::GetSymbolicLink(std::string& link, const char* szGUID, const char* szVIDPID)
{
    link.clear();
    uint32_t dwErr = 0;
    const std::string classPath = std::string(kDeviceClassesKey) + (szGUID ? szGUID : "");
    auto cls = m_registry->Open(classPath, dwErr);
    if (!cls) return OPEN_FAILED;
    const std::string prefix = std::string("\\\\?\\USB#") + (szVIDPID ? szVIDPID : "");
    std::vector<std::string> names;
    cls->SubKeys(names);
    DWORD dwRet = OPEN_FAILED;
    for (const std::string& name : names) {
        const std::string ifacePath = classPath + "\\" + name;
        if (!m_registry->Open(ifacePath, dwErr)) continue;
        dwRet = SYMLINK_NO_CONTROL;
        auto control = m_registry->Open(ifacePath + "\\#\\Control", dwErr);
        uint32_t dwLinked = 0;
        // Keys of devices that are no longer connected can remain in the registry; only an entry
        // with Linked equal to 1 is considered.
        if (!control || control->ReadDword("Linked", dwLinked) != platform::kRegOk || dwLinked != 1) continue;
        dwRet = SYMLINK_NO_MATCH;
        auto hash = m_registry->Open(ifacePath + "\\#", dwErr);
        if (!hash) continue;
        const std::string value = ReadText(*hash, "SymbolicLink", kPathValueMax);
        // 25 is the 8 characters of "\\?\USB#" plus the 17 of "vid_xxxx&pid_yyyy". With a shorter
        // VID/PID text, a longer link fails, because the missing characters compare as '\0'.
        if (!value.empty() && EqualNoCaseN(value, prefix, 25)) {
            link = value;
            return 0;
        }
    }
    return dwRet;
}

// The printer's own directory takes precedence over the common default; the result is empty when
// neither can be read.
std::string CUsbLink::GetSpoolDirectory(const char* szPrinterName)
{
    uint32_t dwErr = 0;
    std::string dflt, own;
    if (auto key = m_registry->Open("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", dwErr))
        dflt = ReadText(*key, "DefaultSpoolDirectory", kNameValueMax);
    if (szPrinterName)
        if (auto key = m_registry->Open(std::string(kPrintersKey) + szPrinterName, dwErr))
            own = ReadText(*key, "SpoolDirectory", kNameValueMax);
    return own.empty() ? dflt : own;
}

std::string CUsbLink::GetDriverDirectory(bool bVersion3)
{
    std::string dir = platform::JoinPath(platform::SystemDirectory(), "spool\\drivers\\x64");
    // The subdirectory is added only if the caller asks for it and the version code is above 4.
    if (bVersion3 && m_dwOsVersion > 4) dir = platform::JoinPath(dir, "3");
    return dir;
}

// Only reads. A null name, a missing key and a missing value all give 0, the same as a stored
// level of 0.
DWORD CUsbLink::ReadWriteLogLevel(const char* szPrinterName)
{
    if (!szPrinterName) return 0;
    uint32_t dwErr = 0;
    auto key = m_registry->Open(std::string(kPrintersKey) + szPrinterName + "\\PrinterDriverData", dwErr);
    uint32_t dwLevel = 0;
    if (!key || key->ReadDword("WriteLog", dwLevel) != platform::kRegOk) return 0;
    return dwLevel;
}

} // namespace vumo::link
