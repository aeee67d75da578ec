// CUsbLink diagnostic log: the file and its fallback location, banners, level-filtered
// lines and hex dumps. Every write is flushed at once.
#include "link/usb_link.h"
#include <vector>
#include "platform/osinfo.h"
#include <cstdlib>
#include <cstring>

namespace vumo::link {
namespace {

// The first place a log goes: the drive root on Windows; on posix $VUMO_LOG_DIR, else the
// home directory, else /tmp.
std::string DefaultLogDirectory()
{
    if (platform::PathSeparator() == '\\') return "c:\\";
    // A variable that is set but empty counts as missing, so an empty HOME still leads to /tmp.
    for (const char* var : {"VUMO_LOG_DIR", "HOME"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "/tmp";
}

} // namespace

void CUsbLink::CloseLogFile()
{
    if (m_fpLog) std::fclose(m_fpLog);
    // SetLogEnable takes a null pointer as "no log open", so leaving the old value here would stop
    // a later call from opening a new file.
    m_fpLog = nullptr;
}

void CUsbLink::WriteBanner(const char* szWhat)
{
    const platform::WallTime t = m_clock->LocalNow();
    LogLine(LOG_SUMMARY,
            "========================== %s [%04d/%02d/%02d], [%02d:%02d:%02d] ========================\n\n", szWhat,
            t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Level 0 ends the log. Any other level opens a file if none is open; with one already open only
// the level and the banner flag change, and szLogName is ignored.
void CUsbLink::SetLogEnable(int nLevel, const char* szLogName, bool bBanner)
{
    m_bLogBanner = bBanner;
    if (nLevel == 0) {
        if (m_fpLog) {
            // Written while the file and the old level are still in place, because the banner
            // passes through the level filter of LogLine.
            WriteBanner("End ");
            CloseLogFile();
        }
        m_nLogLevel = 0;
        m_szLogPath.clear();
        return;
    }
    m_nLogLevel = nLevel;
    bool bOpenedNow = false;
    if (!m_fpLog) {
        const std::string file = std::string(szLogName ? szLogName : "KalCmd") + ".log";
        const std::string dir = m_services.logDirectory.empty() ? DefaultLogDirectory() : m_services.logDirectory;
        m_szLogPath = platform::JoinPath(dir, file);
        m_fpLog = std::fopen(m_szLogPath.c_str(), "a");
        // When the first place cannot be opened, the spool directory is tried, and m_szLogPath
        // then follows to the file really in use. If both fail the path ends up empty.
        if (!m_fpLog) {
            const std::string spool = GetSpoolDirectory(nullptr);
            if (!spool.empty()) {
                m_szLogPath2 = platform::JoinPath(spool, file);
                m_fpLog = std::fopen(m_szLogPath2.c_str(), "a");
                if (m_fpLog) m_szLogPath = m_szLogPath2;
            }
        }
        if (!m_fpLog) m_szLogPath.clear();
        bOpenedNow = m_fpLog != nullptr;
    }
    if (!m_fpLog) return;
    std::fseek(m_fpLog, 0, SEEK_END);
    // Only the call that opened the file writes this, so changing the level of a running log adds
    // no second start line.
    if (bOpenedNow && m_bLogBanner) WriteBanner("Start ");
}

// Needs an open m_fpLog and does not check it; LogLineV and LogHex ask LogWanted first.
void CUsbLink::LogRaw(const char* szText, size_t len)
{
    std::fseek(m_fpLog, 0, SEEK_END);
    std::fwrite(szText, 1, len, m_fpLog);
    std::fflush(m_fpLog);
}

void CUsbLink::LogLine(int nLevel, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    LogLineV(nLevel, szFormat, args);
    va_end(args);
}

void CUsbLink::LogLineV(int nLevel, const char* szFormat, va_list args)
{
    if (!LogWanted(nLevel) || !szFormat) return;
    std::memset(m_szLogBuf, 0, sizeof m_szLogBuf);
    std::memset(m_szDumpBuf, 0, sizeof m_szDumpBuf);
    const int n = std::vsnprintf(m_szLogBuf, sizeof m_szLogBuf, szFormat, args);
    if (n <= 0) return;
    // vsnprintf returns the length the full text would have had, which can exceed the buffer, so
    // the stored length is measured instead of using n.
    LogRaw(m_szLogBuf, std::strlen(m_szLogBuf));
}

void CUsbLink::LogHex(int nLevel, const void* pData, DWORD dwLen, int nDirection)
{
    if (!pData || !LogWanted(nLevel)) return;
    const char* szPrefix = nDirection == DUMP_OUT ? "OUT> " : nDirection == DUMP_IN ? "IN > " : "--> ";
    std::string head = szPrefix;
    if (dwLen == 0 || dwLen > 1024) head += "\n";
    LogRaw(head.data(), head.size());

    static const char kHex[] = "0123456789ABCDEF";
    const BYTE* p = static_cast<const BYTE*>(pData);
    // A full block of 1024 bytes takes 3072 characters for the digits, 63 row breaks of 6 and one
    // newline, 3451 in all; m_szDumpBuf must hold that much.
    for (DWORD dwBlock = 0; dwBlock < dwLen; dwBlock += 1024) {
        const DWORD n = std::min<DWORD>(1024, dwLen - dwBlock);
        size_t pos = 0;
        for (DWORD i = 0; i < n; ++i) {
            if (i > 0 && i % 16 == 0) {
                std::memcpy(m_szDumpBuf + pos, "\n     ", 6);
                pos += 6;
            }
            const BYTE b = p[dwBlock + i];
            m_szDumpBuf[pos++] = kHex[b >> 4];
            m_szDumpBuf[pos++] = kHex[b & 15];
            m_szDumpBuf[pos++] = ' ';
        }
        m_szDumpBuf[pos++] = '\n';
        LogRaw(m_szDumpBuf, pos);
    }
    if (nDirection == DUMP_OTHER) LogRaw("\n", 1);
    std::fflush(m_fpLog);
}

// dwOffset is the position of pData[0] on the scale of m_dwMaskOffset. With a mask at 10 of length
// 4, a piece of 4 bytes at offset 8 has its last two bytes dumped as 2A. Only a copy is changed,
// never the caller's data.
void CUsbLink::LogWriteHex(int nLevel, const BYTE* pData, DWORD dwLen, DWORD dwOffset, int nDirection)
{
    if (!pData || !LogWanted(nLevel)) return;
    // Added in 64 bits so that a large offset plus length cannot wrap and miss the overlap.
    const uint64_t maskEnd = uint64_t(m_dwMaskOffset) + m_dwMaskLen;
    if (m_dwMaskLen == 0 || dwOffset >= maskEnd || uint64_t(dwOffset) + dwLen <= m_dwMaskOffset) {
        LogHex(nLevel, pData, dwLen, nDirection);
        return;
    }
    std::vector<BYTE> shown(pData, pData + dwLen);
    for (DWORD i = 0; i < dwLen; ++i)
        if (dwOffset + i >= m_dwMaskOffset && dwOffset + i < maskEnd) shown[i] = '*';
    LogHex(nLevel, shown.data(), dwLen, nDirection);
}

} // namespace vumo::link
