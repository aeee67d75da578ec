// CUsbLink: one byte channel to one printer, over the USB printer-class device file
// (overlapped, timed transfers) or a TCP socket. It resolves printer names, addresses and
// device paths to that channel, splits transfers into chunks, reports every outcome as a
// one-byte result (link/link_result.h), owns the cross-process I/O right of its printer and
// the diagnostic log of its connection.
//
// One object is used by one thread at a time. Everything the object needs from the system
// comes through LinkServices, so tests run it over scripted devices, a fake registry and a
// fake clock.
#pragma once
#include "link/link_result.h"
#include "link/model_catalogue.h"
#include "platform/clock.h"
#include "platform/device_enum.h"
#include "platform/device_file.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "platform/tcp_socket.h"
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vumo::platform {
class ISpooler;
}

namespace vumo::link {

// The system services a link uses. Every member left empty takes the backend's real one.
struct LinkServices {
    platform::IClock* clock = nullptr;       // waits and log time stamps
    platform::IRegistry* registry = nullptr; // printer, port and device keys
    // Fallback of GetPrinterDriverAndPort when the printer's key cannot be opened (a
    // printer connection, for example). nullptr: the system spooler (posix: none, 1801).
    platform::ISpooler* spooler = nullptr;
    std::function<std::unique_ptr<platform::IDeviceFile>()> deviceFiles;
    std::function<std::unique_ptr<platform::ITcpSocket>()> tcpSockets;
    std::function<std::unique_ptr<platform::INamedMutex>(const std::string& name, uint32_t& nativeError)> namedMutexes;
    // Directory of the first log path ("c:\\" on Windows; $VUMO_LOG_DIR, else $HOME, else
    // /tmp on posix). Empty: the backend's default.
    std::string logDirectory;
    // Operating-system version code; -1: asked from the system.
    int osVersionCode = -1;
    // Printers of the USB printer class (the maintenance link's OpenByModel); nullptr: the system's.
    platform::IDeviceEnum* deviceEnum = nullptr;
};

constexpr size_t LINK_TEXT_MAX = 260; // m_szIP, m_szSymbolicLink, m_szGUID, m_szVIDPID
constexpr size_t LOG_BUFFER_SIZE = 4096;

class CUsbLink {
public:
    // Any of the three texts may be absent (nullptr). Without a symbolic link the device
    // interface class `szGUID` is searched for `szVIDPID` (GetSymbolicLink) and a failed
    // search makes every later OpenUsb fail with OPEN_FAILED.
    explicit CUsbLink(const char* szGUID = nullptr, const char* szVIDPID = nullptr,
                      const char* szSymbolicLink = nullptr, LinkServices services = {});
    ~CUsbLink(); // CloseUsb, end banner, log closed
    CUsbLink(const CUsbLink&) = delete;
    CUsbLink& operator=(const CUsbLink&) = delete;

    // ---- Port resolution -----------------------------------------------------------------
    // A text starting with "\\?\USB" (any case) opens as a device path (OpenUsbByPath),
    // anything else as a printer name or IP address (OpenUsbPrinter2k). 0 or an error code.
    DWORD OpenPrinterLink(const char* szPrinter);
    // Device path: model from its VID/PID; OPEN_NOT_IN_CATALOGUE (nothing opened) when the
    // pair is unknown or missing, else the OpenUsb result.
    DWORD OpenUsbByPath(const char* szPath);
    // Printer name or IPv4 address (optionally with ":port"): TCP or USB by the printer's
    // registry keys. 0 or OPEN_BAD_PARAM, OPEN_NO_PRINTER, OPEN_NO_DEVICE_ID, OPEN_FAILED,
    // a registry or spooler error, or the OpenUsb result.
    DWORD OpenUsbPrinter2k(const char* szPrinterName);
    // true when `szPortName` is a standard TCP/IP port with a usable address (copied to
    // `ip`); a non-zero "PortNumber" replaces `nPort` whenever the port key opens.
    bool CheckIfTcpipPort(const char* szPortName, std::string& ip, int& nPort);
    // Driver and port name of a printer from its registry key, else from the spooler.
    DWORD GetPrinterDriverAndPort(const char* szPrinterName, std::string& driver, std::string& port);
    // Searches the device interface class `szGUID` for an active interface whose symbolic
    // link starts with "\\?\USB#" + `szVIDPID`. 0, or OPEN_FAILED, SYMLINK_NO_CONTROL,
    // SYMLINK_NO_MATCH for the last key examined.
    DWORD GetSymbolicLink(std::string& link, const char* szGUID, const char* szVIDPID);
    // The printer's own spool directory when set, else the default one (may be empty).
    std::string GetSpoolDirectory(const char* szPrinterName);
    // System directory + "\spool\drivers\x64" (+ "\3" when bVersion3 and the OS code > 4).
    std::string GetDriverDirectory(bool bVersion3);
    WORD GetOSVersionCode();

    // ---- Open and close ------------------------------------------------------------------
    DWORD OpenUsb();   // 0, 1, 2, OPEN_TCP_REFUSED
    DWORD ReOpenUsb(); // as OpenUsb; TCP waits 1000 ms between close and open
    void CloseUsb();
    // Closes the connection as CloseUsb does but keeps the I/O-right mutex, and a hold on it,
    // for the OpenUsb that follows: a printer that restarts is reached by no other process
    // meanwhile. The mutex goes with the next CloseUsb or the teardown.
    void CloseUsbKeepIORight();
    DWORD CreatePipes(); // 0, 1 (some handle opened), 2 (none)
    DWORD OpenTcpip();   // 0, the socket error, or OPEN_TCP_TIMEOUT
    void CloseTcpip();
    bool IsLinkOpen() const { return m_bOpen != 0; }
    void SetTimeOuts(DWORD dwReadMs, DWORD dwWriteMs)
    {
        m_dwTimeOutR = dwReadMs;
        m_dwTimeOutW = dwWriteMs;
    }
    // How device paths are handed to the system: narrow code page (default) or UTF-8 for a
    // wide-character path (the maintenance link of the firmware updater).
    void SetPathText(platform::IDeviceFile::PathText text) { m_pathText = text; }

    // ---- Maintenance link (firmware updater): USB printers found by model ------------------
    // Opens the `dwDeviceNumber`-th (1-based) connected printer of model `dwModelSN` (1..89).
    // `dwEnumFlags`: low byte ENUM_PRESENT or 0, ENUM_BY_VIDPID to select by the model's
    // VID/PID. 0, OPEN_NOT_IN_CATALOGUE (model out of range, or no printer of it),
    // OPEN_NOT_LINKED (interface not active), an enumeration error, or the CreatePipes result.
    // Paths are handed to the system as wide-character text.
    DWORD OpenByModel(DWORD dwModelSN, DWORD dwDeviceNumber, DWORD dwEnumFlags, BYTE byOpenMode);
    // The number of matching printer interfaces among the first 100; each one's device path is
    // appended to `pPaths` when given (cut to DEVICE_PATH_ENTRY_MAX - 1 characters).
    DWORD CountDevices(DWORD dwModelSN, DWORD dwEnumFlags, std::vector<std::string>* pPaths = nullptr);
    // The device path and active flag of interface `dwIndex` (0-based; with ENUM_BY_VIDPID the
    // index counts matching interfaces only). A path whose VID/PID belongs to another row than
    // m_dwModelSN replaces the model. 0 or an enumeration error (ENUM_NOTHING_CHOSEN when nothing was chosen).
    DWORD FindDevice(const char* szClassGuid, DWORD dwIndex, std::string& path, DWORD& bLinked, DWORD dwEnumFlags,
                     DWORD dwVidPid);
    // The device path as wide-character text, and opening by such a path (wide variant of
    // OpenUsbByPath: the path reaches the system as wide-character text).
    std::wstring DevicePathW() const;
    DWORD OpenUsbByPath(const std::wstring& path);

    // ---- Transfers -----------------------------------------------------------------------
    // Chunked transfers of at most m_dwMaxTransfer bytes each; `dwDone` gets the total moved.
    BYTE WriteData(const BYTE* pData, DWORD dwLen, DWORD& dwDone);
    BYTE ReadData(BYTE* pData, DWORD dwLen, DWORD& dwDone);
    // One device transfer on `pipe` (a timed transfer when dwTimeOut is non-zero).
    BYTE SingleWrite(platform::IDeviceFile* pipe, const BYTE* pData, DWORD dwLen, DWORD& dwDone, DWORD dwTimeOut);
    BYTE SingleRead(platform::IDeviceFile* pipe, BYTE* pData, DWORD dwLen, DWORD& dwDone, DWORD dwTimeOut);
    void SetMaxTransfer(DWORD dwBytes);
    void CancelAllIo();
    // After an exchange that ended out of step (a read that failed or timed out, a reply the
    // protocol rejected: MarkOutOfStep), reads and drops what the printer sent that nobody
    // asked for (the rest of a garbled reply, a reply that came after its read time-out). The
    // protocol calls it before each request that expects a response, so that response starts
    // in step. Returns the bytes dropped (logged at level 1). Does nothing on a link in step and
    // on a link without time-outs (reads would block).
    // `bUntilQuiet` false: after a read time-out it waits up to one more read time-out for the
    // late reply; otherwise it takes only what is already there.
    // `bUntilQuiet` true: it drops bytes until the line stays quiet for one whole read time-out,
    // bounded by four read time-outs of real waiting (the reads wait in real time) and 64
    // reads. A link that was opened anew only loses what is already there. When a read had timed
    // out and nothing came during the drain, the late reply may still come: the link stays
    // suspect until ConfirmInStep has seen the line quiet after a reply.
    DWORD DiscardInput(bool bUntilQuiet = false);
    void MarkOutOfStep()
    {
        if (!m_bOutOfStep || m_bOutOfStep == OUT_OF_STEP_OPENED) m_bOutOfStep = OUT_OF_STEP;
    }
    // Called by the protocol after a whole reply. On a suspect link (see DiscardInput) it waits
    // up to one read time-out for bytes nobody asked for: when some come, the reply just read
    // was an earlier request's, the link is marked out of step and false returned (the bytes
    // read are dropped). Quiet: the link is in step again. A link that is not suspect: true at once.
    bool ConfirmInStep();
    bool IsSuspect() const { return m_bSuspect; }
    // Whether the printer's response headers echo the request's command (bytes 4 and 5):
    // -1 not known yet, 0 no, 1 yes. The protocol learns it from the first good exchange and
    // from then on takes a reply whose echo differs for another request's.
    int m_nReplyEcho = -1;
    // Bytes [dwOffset, dwOffset + dwLen) of the data of the following WriteData calls are a
    // secret: every hex dump of them shows '*' instead. A length of 0 ends the masking.
    void SetWriteDumpMask(DWORD dwOffset, DWORD dwLen)
    {
        m_dwMaskOffset = dwOffset;
        m_dwMaskLen = dwLen;
    }

    // ---- I/O right -----------------------------------------------------------------------
    // On: creates or opens the printer's named mutex ("Global\" + address, or the device
    // path without "\\?\", backslashes and letter case). 0 or the native error.
    DWORD EnableMutex(bool bOn);
    bool WaitIORight();    // waits without time-out; always true
    bool ReleaseIORight(); // always true
    // The I/O-right name this link uses (empty when it has none).
    std::string MutexName() const;

    // ---- Diagnostic log ------------------------------------------------------------------
    // Level 0 ends the log (end banner when enabled) and closes the file. Otherwise opens
    // "<log directory>/<szLogName or KalCmd>.log", falling back to the spool directory.
    void SetLogEnable(int nLevel, const char* szLogName, bool bBanner);
    // printf-style line at `nLevel`; written and flushed when the log is on at that level.
    void LogLine(int nLevel, const char* szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    void LogLineV(int nLevel, const char* szFormat, va_list args);
    // Hex dump with DUMP_OUT ("OUT> "), DUMP_IN ("IN > ") or DUMP_OTHER ("--> ").
    void LogHex(int nLevel, const void* pData, DWORD dwLen, int nDirection);
    bool LogWanted(int nLevel) const
    {
        return m_nLogLevel != 0 && m_fpLog && m_nLogLevel >= nLevel;
    }
    std::string LogPath() const
    {
        return m_szLogPath;
    }

    // Reads "WriteLog" of the printer's driver data: the log level, 0 when absent.
    DWORD ReadWriteLogLevel(const char* szPrinterName);

    // ---- Services for the layers above ---------------------------------------------------
    platform::IClock& Clock()
    {
        return *m_clock;
    }
    const ModelInfo& Model() const
    {
        return GetModelInfo(m_dwModelSN);
    }
    platform::IDeviceFile* ReadPipe() const
    {
        return m_hPipeR.get();
    }
    platform::IDeviceFile* WritePipe() const
    {
        return m_hPipeW;
    }
    platform::ITcpSocket* Socket() const
    {
        return m_socket_fd.get();
    }
    bool HasMutex() const
    {
        return m_hMutexRW != nullptr;
    }

    // ---- State (read by the command protocol and the flows) -----------------------------
    BYTE m_bUseTcpip = 0;
    int m_nPort = 0;
    char m_szIP[LINK_TEXT_MAX] = {};
    BYTE m_bOpen = 0;
    DWORD m_dwModelSN = 0;
    int m_nLogLevel = 0;
    char m_szSymbolicLink[LINK_TEXT_MAX] = {};
    WORD m_dwOsVersion = 0;
    char m_szGUID[LINK_TEXT_MAX] = {};
    char m_szVIDPID[LINK_TEXT_MAX] = {};
    BYTE m_byOpenMode = 3; // bit 0: read handle, bit 1: write handle
    BYTE m_bEnableMutex = 0;
    DWORD m_dwTimeOutR = DEFAULT_TIMEOUT_MS;
    DWORD m_dwTimeOutW = DEFAULT_TIMEOUT_MS;
    DWORD m_dwMaxTransfer = DEFAULT_MAX_TRANSFER;
    DWORD m_nLinkError = 0;
    // Maintenance link.
    DWORD m_dwDeviceNumber = 0; // 1-based number among the connected printers of the model
    DWORD m_dwEnumFlags = 0;    // see OpenByModel
    DWORD m_bLinked = 0;        // the chosen device interface is active

private:
    std::unique_ptr<platform::IDeviceFile> NewDeviceFile();
    void CloseLogFile();
    void WriteBanner(const char* szWhat);
    void LogRaw(const char* szText, size_t len);
    // Hex dump of outgoing data that starts `dwOffset` bytes into what WriteData was given,
    // with the secret of SetWriteDumpMask masked.
    void LogWriteHex(int nLevel, const BYTE* pData, DWORD dwLen, DWORD dwOffset, int nDirection = DUMP_OUT);

    LinkServices m_services;
    platform::IDeviceFile::PathText m_pathText = platform::IDeviceFile::PathText::Ansi;
    platform::IClock* m_clock;
    platform::IRegistry* m_registry;

    std::unique_ptr<platform::ITcpSocket> m_socket_fd;
    std::unique_ptr<platform::IDeviceFile> m_hPipeR;
    std::unique_ptr<platform::IDeviceFile> m_hPipeWOwn; // separate write handle (OS code < 5)
    platform::IDeviceFile* m_hPipeW = nullptr;          // m_hPipeR or m_hPipeWOwn
    std::unique_ptr<platform::INamedMutex> m_hMutexRW;

    // See DiscardInput: 0 in step, else what the last exchange left behind.
    static constexpr BYTE OUT_OF_STEP = 1;        // the rest of a reply the protocol rejected
    static constexpr BYTE OUT_OF_STEP_LATE = 2;   // a reply that may come after its read time-out
    static constexpr BYTE OUT_OF_STEP_OPENED = 3; // a device file opened anew: what it kept
    BYTE m_bOutOfStep = 0;
    bool m_bSuspect = false; // a late reply may still come (ConfirmInStep)
    // One read of bytes nobody asked for, waiting up to `dwWait` ms; 0 when none came.
    DWORD ReadStrayBytes(BYTE* buf, DWORD len, DWORD dwWait);
    DWORD m_dwMaskOffset = 0, m_dwMaskLen = 0;
    DWORD m_dwWriteOffset = 0; // offset of the chunk in WriteData's data, for SingleWrite's dump

    std::FILE* m_fpLog = nullptr;
    std::string m_szLogPath;
    std::string m_szLogPath2;
    bool m_bLogBanner = false;
    char m_szLogBuf[LOG_BUFFER_SIZE] = {};
    char m_szDumpBuf[LOG_BUFFER_SIZE] = {};
};

// Copies `text` into a fixed text field, cut to fit and NUL-terminated.
void CopyLinkText(char (&field)[LINK_TEXT_MAX], const std::string& text);

} // namespace vumo::link
