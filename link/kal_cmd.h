// CKalCmd: the printer command protocol over one CUsbLink. Builds request frames of the
// standard set (0xA5, big-endian) and of the Spc set (models 39 and 71, little-endian),
// exchanges them under the cross-process I/O right, checks and keeps the last response;
// turns status answers into dwReturn / dwErrState codes (CheckDeviceStatus and friends),
// recovers a lost link (WaitRelinkUsb) and forwards everything to the WiFi command channel
// once SwitchToWifi was called.
//
// Every operation returns the one-byte link result (link_result.h, cmd_codes.h) or a DWORD
// status code; nothing throws. One object is used by one thread at a time; all waits go
// through the link's clock.
#pragma once
#include "link/cmd_codes.h"
#include "link/usb_link.h"
#include "link/zeroed_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vumo::link {

class CWifiCmd;

// Device event callback: (user value, event, code) -> nSelection (events in cmd_codes.h).
using DeviceEventCallback = int (*)(uintptr_t userValue, DWORD dwEvent, DWORD dwCode);

// Owner's facts for the log header.
struct KalDeviceInfo {
    char szPrinterName[768] = {};
    DWORD dwSplJobId = 0;
};

// Authentication of the WiFi command channel. Settings of the printer's driver data; the
// defaults apply when a value is absent.
struct WifiAuthSettings {
    std::string user = "vumo";
    std::string accessCode = "7261";
};
// Driver-data values read by ReadWifiAuthSettings.
constexpr const char* WIFI_USER_VALUE = "WifiUserName";
constexpr const char* WIFI_ACCESS_CODE_VALUE = "WifiAccessCode";
// Reads the two values under the printer's PrinterDriverData key; defaults for what is missing.
WifiAuthSettings ReadWifiAuthSettings(platform::IRegistry& registry, const char* szPrinterName);

class CKalCmd {
public:
    explicit CKalCmd(CUsbLink* pLink);
    ~CKalCmd();
    CKalCmd(const CKalCmd&) = delete;
    CKalCmd& operator=(const CKalCmd&) = delete;

    // ---- Framing and the basic commands ----------------------------------------------------
    // One frame (header + optional data), padded or split as the link needs. 0x10 or a failure.
    BYTE SendCommand(const BYTE* pHeader, DWORD dwHeaderLen, const BYTE* pData, DWORD dwDataLen, bool bTakeIORight);
    // Reads one standard response: 0x20, 0x21 (lead byte), 0x22 (short) or a transport byte.
    BYTE GetResponse();
    BYTE DoCommand0(WORD wCmd, bool bResponse);
    BYTE DoCommand1(WORD wCmd, BYTE byPara1);
    // Command 0x0503 (0, job id); the first payload byte (the job count) to *pbyFirst.
    BYTE QueryJobQueuedActive(WORD wJobId, BYTE* pbyFirst, bool bTakeIORight);
    BYTE DoCommandSpc(WORD wCmd, const BYTE* pData, WORD wLen);
    const BYTE* GetResponseHeader() const { return m_byRspHeader; }
    // The payload of the last response and m_dwRecvRtrn, or nullptr and 0 when it was empty.
    void GetResponseData(const BYTE** ppData, DWORD* pdwLen) const;
    // Firmware version with its region suffix, into szVersion (cut to fit).
    BYTE GetFirmwareVersion(char* szVersion, size_t cchVersion);
    void SetRelinkParams(WORD wFactorA, DWORD dwFactorB, BYTE* pbCancelJob, BYTE* pbRelinked);

    // ---- Log -------------------------------------------------------------------------------
    // Switches the link's log on (banner: header line with the printer or model name).
    void SetLogEnable(int nLevel, const char* szLogName, bool bBanner);
    void SetDeviceInfo(const char* szPrinterName, DWORD dwSplJobId);

    // ---- Device status and alerts ---------------------------------------------------------
    void SetDeviceEventCallback(DeviceEventCallback pfn, uintptr_t userValue);
    int ShowErrorMsg(DWORD dwErrCode, bool bShowDlg, const char* szCaller);
    DWORD CheckDeviceStatus(DWORD& dwErrState, bool bShowDlg, bool bSilent, bool bReportMinor, bool bWaitBusy,
                            bool bCheckState08, bool bRelink, bool bCheckAlert040A);
    DWORD CheckDeviceAlert(WORD wCmd, DWORD& dwErrState, bool bShowDlg, bool bSilent, bool bReportMinor, bool bRelink);
    DWORD CheckDeviceStatusSpc(DWORD& dwErrState, bool bShowDlg, bool bSilent);
    bool IsBusySpc(bool bShowDlg);
    // 1 when no longer busy, 0 when the owner's cancel flag was raised or the busy-wait
    // limit passed, or a failure byte.
    BYTE WaitBusy(DWORD dwInterval, bool bStopOnError, bool bStrictMask);

    // ---- Link recovery ---------------------------------------------------------------------
    // Closes and reopens the link until it answers (probe), the owner cancels or the time
    // limit (seconds; 0 = B x A + 60) passes.
    bool WaitRelinkUsb(bool bProbe, DWORD dwTimeLimitSec);

    // ---- WiFi command channel -------------------------------------------------------------
    // Forwards the commands to the WiFi channel from now on, authenticating unless told not
    // to (a link that is not open yet: its owner authenticates once it is).
    // The channel of a link switched without authentication authenticates on the first
    // connection the relink brings back, before its probe.
    void SwitchToWifi(bool bAuthenticate = true);
    void AuthenticateWifi();
    bool m_bWifiAuthPending = false;
    void SetWifiAuth(const WifiAuthSettings& auth) { m_wifiAuth = auth; }
    CWifiCmd* WifiCmd() const { return m_pWifiCmd.get(); }
    // Copies the last WiFi exchange into this object's buffers (callers see a direct link).
    void CopyWifiExchange();

    // ---- Maintenance commands (the firmware updater's engine) -----------------------------
    // The updater's engine differs from the status monitor's: 0x0301 pauses on its own model
    // list, its card group holds models 83 and 85, its alert lists are longer, a data frame
    // without alignment goes out in one write. The updater sets m_bUpdater when it creates
    // the engine.
    // `wCmd` with a response, decoded into `pRecord` (at most `dwRecordSize` bytes): 0x0100 the
    // device information record, 0x040C one byte, 0x8000 the device state record, 0x8001 two
    // bytes of 8, others the payload. A failed exchange leaves the record untouched.
    BYTE GetDeviceInfo(WORD wCmd, void* pRecord, DWORD dwRecordSize);
    // A command with a data block of at most DATA_BLOCK_MAX bytes (two phases on the models
    // and commands that need them); `bWaitAnswer`: read the printer's answer to the data.
    BYTE DoCommandData(WORD wCmd, const BYTE* pData, DWORD dwLen, bool bWaitAnswer);
    // `dwLen` bytes in blocks of at most `dwBlock`: 0x8308 through DoCommandData, any other
    // command as frames with flag 0x40 (no answer). Stops at the first result other than 0x10
    // or 0x20; 0 for no data.
    BYTE SendDataBlocks(WORD wCmd, const BYTE* pData, DWORD dwLen, DWORD dwBlock, bool bWaitAnswer);
    BYTE DoCommand2(WORD wCmd, BYTE byPara1, BYTE byPara2);
    BYTE DoCommand3(WORD wCmd, BYTE byPara1, BYTE byPara2, BYTE byPara3);
    BYTE DoCommand8305(BYTE byPara1, BYTE byPara2, BYTE byPara3);
    // Busy (status 0x81 bits), or a relink was needed during the call. A failure reported to
    // the owner is kept in m_dwLastError.
    bool IsBusy(bool bShowDlg);
    // The print counter (0 first); the result of the last command.
    BYTE GetPrintCounter(DWORD& dwValue);

    CUsbLink* Link() const { return m_pLink; }

    // ---- State -----------------------------------------------------------------------------
    CUsbLink* m_pLink;
    BYTE m_bWifi = 0;
    BYTE bJustRelinkUsbOk = 0;
    BYTE m_bInRelink = 0;
    KalDeviceInfo m_DeviceInfo;
    WORD m_wRelinkFactorA = 0;
    DWORD m_dwRelinkFactorB = 0;
    BYTE* m_lpbCancelJob = nullptr; // owner's cancel flag (m_lpJobVar->bCancelJob)
    BYTE* m_lpbRelinked = nullptr;  // owner's flag for a completed relink
    BYTE m_bAlign64 = 0;
    BYTE m_bUpdater = 0; // the firmware updater's engine (see the maintenance commands)
    // Longest time WaitBusy waits for a printer that stays busy (milliseconds; 0: no limit).
    DWORD m_dwBusyWaitLimitMs = 0;
    DWORD m_dwLastError = 0; // failure byte IsBusy reported
    DWORD m_dwSendRtrn = 0;
    DWORD m_dwRecvRtrn = 0;
    BYTE m_byRspHeader[WIFI_PASS_HEADER_END] = {}; // 6 bytes (Spc: 10; WiFi: 13)
    WORD m_wRspLen = 0;
    BYTE m_byLastResult = 0; // result byte of the last exchange (any command set)
    // The last standard exchange's request cannot have reached the printer (its write failed
    // before a whole frame was on the line; see WriteCannotHaveArrived). False when it may
    // have, and through the WiFi channel, which does not tell.
    bool m_bRequestUnsent = false;
    ZeroedBuffer m_SendBuf; // KAL_BUFFER_SIZE
    ZeroedBuffer m_RspBuf;  // KAL_BUFFER_SIZE payload

private:
    BYTE Done(BYTE byRet) { return m_byLastResult = byRet; }
    BYTE ExchangeStd(const std::vector<BYTE>& frame, bool bResponse);
    // One pass-through exchange of the WiFi channel, copied into this object, with the reply
    // check of ExchangeStd's lengths (a reading command is asked again).
    BYTE ExchangeWifi(WORD wCmd, const std::function<BYTE()>& exchange);
    // 0x20 when the last reply can be the reply to `wCmd`; KAL_SHORT (too short for it) or
    // KAL_OUT_OF_STEP (another request's).
    BYTE CheckReplyBelongs(WORD wCmd);
    // How often a reading command is asked again after a reply that could not be its own.
    static constexpr int kReaskOutOfStep = 2;
    BYTE QueryStatus(BYTE s[3], bool& bHavePayload);
    DWORD MapSelection(int nSelection, DWORD& dwErrState);
    DWORD EndCheckDeviceStatus(DWORD dwReturn);
    void Log(int nLevel, const char* szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    void LogWallTime(int nLevel, const char* szFormat, const char* szWhat);
    void LogWallTimeN(int nLevel, const char* szFormat, DWORD n);
    bool IsSpc() const;
    bool IsSlowRestart() const; // 0x0301 is followed by 4.5 s more

    DeviceEventCallback m_pfnDeviceEvent = nullptr;
    uintptr_t m_DeviceEventUser = 0;
    std::unique_ptr<CWifiCmd> m_pWifiCmd;
    WifiAuthSettings m_wifiAuth;
};

} // namespace vumo::link
