// CKalCmd: framing, exchanges and the basic commands of the printer command protocol.
#include "link/kal_cmd.h"

#include "link/cmd_effects.h"
#include "link/cmd_frame.h"
#include "link/maint_codes.h"
#include "link/wifi_cmd.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <functional>

namespace vumo::link {
namespace {

// Models that need 4.5 s more after command 0x0301 before they answer again.
constexpr std::array<DWORD, 12> kSlowRestartModels{49, 50, 52, 53, 55, 66, 67, 68, 75, 79, 80, 81};

// The %s takes the printer name; ReadWifiAuthSettings fills it in.
constexpr const char* kDriverDataKey = "System\\CurrentControlSet\\Control\\Print\\Printers\\%s\\PrinterDriverData";

void CopyText(char* dst, size_t cch, const std::string& src)
{
    if (!dst || cch == 0) return;
    // Keeps one byte for the terminating zero and cuts longer text: "12.34" into a buffer of 4
    // becomes "12.".
    const size_t n = std::min(src.size(), cch - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

} // namespace

// Each setting keeps its default unless the registry holds a nonempty string for it. An empty
// printer name or a key that cannot be opened leaves both defaults, and the caller gets no error.
WifiAuthSettings ReadWifiAuthSettings(platform::IRegistry& registry, const char* szPrinterName)
{
    WifiAuthSettings s;
    if (!szPrinterName || !*szPrinterName) return s;
    char path[1024];
    std::snprintf(path, sizeof path, kDriverDataKey, szPrinterName);
    uint32_t err = 0;
    auto key = registry.Open(path, err);
    if (!key) return s;
    std::string v;
    if (key->ReadString(WIFI_USER_VALUE, WIFI_AUTH_MAX, v) == platform::kRegOk && !v.empty()) s.user = v;
    if (key->ReadString(WIFI_ACCESS_CODE_VALUE, WIFI_AUTH_MAX, v) == platform::kRegOk && !v.empty()) s.accessCode = v;
    return s;
}

// m_RspBuf takes payloads whose length is a 16-bit value, so KAL_BUFFER_SIZE has to be at least
// 65535. m_SendBuf only starts at this size and grows when a frame needs more.
CKalCmd::CKalCmd(CUsbLink* pLink) : m_pLink(pLink), m_SendBuf(KAL_BUFFER_SIZE), m_RspBuf(KAL_BUFFER_SIZE) { }

CKalCmd::~CKalCmd() = default;

void CKalCmd::Log(int nLevel, const char* szFormat, ...)
{
    // Asked first, so an unwanted level costs no formatting.
    if (!m_pLink || !m_pLink->LogWanted(nLevel)) return;
    va_list args;
    va_start(args, szFormat);
    m_pLink->LogLineV(nLevel, szFormat, args);
    va_end(args);
}

// The format must take a string followed by six numbers, from year to second, in that order.
void CKalCmd::LogWallTime(int nLevel, const char* szFormat, const char* szWhat)
{
    if (!m_pLink || !m_pLink->LogWanted(nLevel)) return;
    const auto t = m_pLink->Clock().LocalNow();
    m_pLink->LogLine(nLevel, szFormat, szWhat, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Same as LogWallTime, but with a number ahead of the six time values.
void CKalCmd::LogWallTimeN(int nLevel, const char* szFormat, DWORD n)
{
    if (!m_pLink || !m_pLink->LogWanted(nLevel)) return;
    const auto t = m_pLink->Clock().LocalNow();
    m_pLink->LogLine(nLevel, szFormat, n, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool CKalCmd::IsSpc() const
{
    return m_pLink && IsSpcModel(m_pLink->m_dwModelSN);
}

bool CKalCmd::IsSlowRestart() const
{
    // Without a link the model counts as 0. The updater has a model list of its own, so a new slow
    // model may have to be added to both.
    const DWORD m = m_pLink ? m_pLink->m_dwModelSN : 0;
    return m_bUpdater ? IsModelIn(kUpdaterSlowRestartModels, m) : IsModelIn(kSlowRestartModels, m);
}

void CKalCmd::SetLogEnable(int nLevel, const char* szLogName, bool bBanner)
{
    if (!m_pLink) return;
    m_pLink->SetLogEnable(nLevel, szLogName, bBanner);
    if (!bBanner || nLevel == 0) return;
    if (m_DeviceInfo.szPrinterName[0])
        Log(LOG_SUMMARY, "szPrinterName = \"%s\", dwSplJobId = %d,\n\n", m_DeviceInfo.szPrinterName,
            int(m_DeviceInfo.dwSplJobId));
    else
        Log(LOG_SUMMARY, "Printer Model = \"%s\",\n\n", m_pLink->Model().szModelName);
}

void CKalCmd::SetDeviceInfo(const char* szPrinterName, DWORD dwSplJobId)
{
    // A null name is stored as an empty one, which makes SetLogEnable write the model name
    // instead. Names longer than the field are cut.
    CopyText(m_DeviceInfo.szPrinterName, sizeof m_DeviceInfo.szPrinterName, szPrinterName ? szPrinterName : "");
    m_DeviceInfo.dwSplJobId = dwSplJobId;
}

void CKalCmd::SetRelinkParams(WORD wFactorA, DWORD dwFactorB, BYTE* pbCancelJob, BYTE* pbRelinked)
{
    m_wRelinkFactorA = wFactorA;
    m_dwRelinkFactorB = dwFactorB;
    // The pointers are kept and the bytes behind them read later: WaitBusy looks at the cancel
    // byte on each round. Both must stay valid as long as this object may use them.
    m_lpbCancelJob = pbCancelJob;
    m_lpbRelinked = pbRelinked;
}

void CKalCmd::SetDeviceEventCallback(DeviceEventCallback pfn, uintptr_t userValue)
{
    // Passing null removes the callback; errors are then answered with SEL_GIVE_UP.
    m_pfnDeviceEvent = pfn;
    m_DeviceEventUser = userValue;
}

// Writes header and data as one padded frame, as two writes or as one plain frame, depending on
// the alignment, the command and the updater flag. It does not read a reply. bTakeIORight must be
// false when the caller already holds the I/O right, as ExchangeStd's callers do.
BYTE CKalCmd::SendCommand(const BYTE* pHeader, DWORD dwHeaderLen, const BYTE* pData, DWORD dwDataLen, bool bTakeIORight)
{
    if (!m_pLink) return KAL_NO_LINK;
    if (bTakeIORight) {
        m_pLink->WaitIORight();
        Log(LOG_FRAMES, "CKalCmd::SendCommand, after WaitIORight,\n");
    }
    // A null pointer overrides its length, so the copies below never read from it.
    if (!pData) dwDataLen = 0;
    if (!pHeader) dwHeaderLen = 0;
    Log(LOG_FRAMES, "CKalCmd::SendCommand, dwHeaderLen = %d, dwDataLen = %d,\n", int(dwHeaderLen), int(dwDataLen));
    // Cleared before writing, so that GetResponseData finds no payload of an earlier exchange if
    // this one fails.
    m_wRspLen = 0;
    m_dwRecvRtrn = 0;
    m_dwSendRtrn = 0;

    // A frame larger than the send buffer grows it rather than running past its end.
    auto assemble = [&](DWORD dwTotal) {
        if (m_SendBuf.size() < dwTotal) m_SendBuf.resize(dwTotal);
        // Zeroing first makes the padding bytes 0; otherwise the tail of an earlier frame would go
        // out with this one.
        std::fill(m_SendBuf.begin(), m_SendBuf.begin() + dwTotal, BYTE(0));
        if (dwHeaderLen) std::memcpy(m_SendBuf.data(), pHeader, dwHeaderLen);
        if (dwDataLen) std::memcpy(m_SendBuf.data() + dwHeaderLen, pData, dwDataLen);
    };

    BYTE byRet;
    const DWORD dwTotal = dwHeaderLen + dwDataLen;
    // The command sits in bytes 4 and 5, high byte first, after lead, length and flags. A header
    // under 6 bytes gives 0 here.
    const WORD wCmd = dwHeaderLen >= 6 ? WORD(pHeader[4] << 8 | pHeader[5]) : 0;
    if (m_bAlign64) {
        // Rounds up to whole blocks of 64: a total of 6 is sent as 64 bytes, one of 70 as 128.
        const DWORD dwBuf64 = Align64(dwTotal);
        assemble(dwBuf64);
        byRet = m_pLink->WriteData(m_SendBuf.data(), dwBuf64, m_dwSendRtrn);
        Log(LOG_FRAMES,
            "CKalCmd::SendCommand, byRet = 0x%02X, dwHeaderLen = %d, dwDataLen = %d, dwBuf_64x = %d, m_dwSendRtrn = %d,\n",
            byRet, int(dwHeaderLen), int(dwDataLen), int(dwBuf64), int(m_dwSendRtrn));
    } else if (IsDataCarryingCommand(wCmd) && !m_bUpdater) {
        // Data-carrying commands: the header alone, then the data in a write of its own.
        DWORD dwSent = 0;
        byRet = m_pLink->WriteData(pHeader, dwHeaderLen, dwSent);
        m_dwSendRtrn = dwSent;
        Log(LOG_FRAMES, "CKalCmd::SendCommand, byRet = 0x%02X, dwHeaderLen = %d, m_dwSendRtrn = %d,\n", byRet,
            int(dwHeaderLen), int(m_dwSendRtrn));
        // The data follows only a header that was written successfully. m_dwSendRtrn then adds up
        // both writes, so 6 header bytes and 100 data bytes give 106.
        if (byRet == LINK_WRITE_OK && dwDataLen) {
            dwSent = 0;
            byRet = m_pLink->WriteData(pData, dwDataLen, dwSent);
            m_dwSendRtrn += dwSent;
        }
    } else {
        assemble(dwTotal);
        byRet = m_pLink->WriteData(m_SendBuf.data(), dwTotal, m_dwSendRtrn);
        Log(LOG_FRAMES,
            "CKalCmd::SendCommand, byRet = 0x%02X, dwHeaderLen = %d, dwDataLen = %d, dwBuf = %d, m_dwSendRtrn = %d,\n",
            byRet, int(dwHeaderLen), int(dwDataLen), int(dwTotal), int(m_dwSendRtrn));
    }
    if (bTakeIORight) {
        m_pLink->ReleaseIORight();
        Log(LOG_FRAMES, "CKalCmd::SendCommand, after ReleaseIORight,\n");
    }
    return byRet;
}

// Reads in two steps, as the payload length is known only from the six header bytes. Afterwards
// m_wRspLen and m_dwRecvRtrn hold the bytes that really arrived, not the announced number.
BYTE CKalCmd::GetResponse()
{
    if (!m_pLink) return KAL_NO_LINK;
    Log(LOG_FRAMES, "Begin CKalCmd::GetResponse\n");
    m_wRspLen = 0;
    std::memset(m_byRspHeader, 0, sizeof m_byRspHeader);
    DWORD dwGot = 0;
    BYTE byRet = m_pLink->ReadData(m_byRspHeader, FRAME_HEADER_LEN, dwGot);
    m_dwRecvRtrn = 0;
    // A read may succeed with fewer bytes than asked for; a partial header must not be
    // interpreted, so it becomes KAL_SHORT.
    if (byRet == LINK_READ_OK && dwGot < FRAME_HEADER_LEN) byRet = KAL_SHORT;
    Log(LOG_FRAMES, "CKalCmd::GetResponse(1)::return 0x%02X, BytesToRead = 6, m_dwRecvRtrn = %d,\n", byRet, int(dwGot));
    if (byRet != LINK_READ_OK) return byRet;
    if (m_byRspHeader[0] != FRAME_LEAD) {
        m_pLink->MarkOutOfStep(); // the rest of this reply is still on its way
        return KAL_BAD_LEAD;
    }

    // The frame's length counts flags and command, three bytes already read with the header: a
    // length of 6 leaves a payload of 3. A wrapped value asks for far more than arrives and so
    // ends below as KAL_SHORT.
    m_wRspLen = StdPayloadLength(m_byRspHeader);
    Log(LOG_FRAMES, "CKalCmd::GetResponse(2):: m_wRspLen = %d,\n", int(m_wRspLen));
    if (m_wRspLen == 0) return LINK_READ_OK;

    dwGot = 0;
    byRet = m_pLink->ReadData(m_RspBuf.data(), m_wRspLen, dwGot);
    // Compares the count and not byRet, so a read that reports success with too few bytes is
    // caught too. Bytes that did arrive stay available through GetResponseData.
    if (dwGot != m_wRspLen) {
        Log(LOG_FRAMES, "CKalCmd::GetResponse(3)::return 0x%02X, need RspLen = %d, m_dwRecvRtrn = %d,\n", byRet,
            int(m_wRspLen), int(dwGot));
        byRet = KAL_SHORT;
        m_pLink->MarkOutOfStep();
    }
    m_wRspLen = WORD(dwGot);
    m_dwRecvRtrn = dwGot;
    return byRet;
}

// The pointer leads into m_RspBuf and its contents last only until the next exchange. Callers that
// send another command must fetch pointer and length again.
void CKalCmd::GetResponseData(const BYTE** ppData, DWORD* pdwLen) const
{
    // A header that announced a payload which then did not arrive leaves no payload.
    const bool bAny = m_wRspLen != 0 && m_dwRecvRtrn != 0;
    if (ppData) *ppData = bAny ? m_RspBuf.data() : nullptr;
    if (pdwLen) *pdwLen = bAny ? m_dwRecvRtrn : 0;
}

BYTE CKalCmd::CheckReplyBelongs(WORD wCmd)
{
    // Bytes that follow the reply on a link where an earlier reply was late: this reply was
    // that earlier request's.
    if (!m_pLink->ConfirmInStep()) return KAL_OUT_OF_STEP;
    // A printer that echoes its requests: a reply that echoes another command is that
    // command's, whatever its length.
    const bool bEchoed = m_byRspHeader[4] == BYTE(wCmd >> 8) && m_byRspHeader[5] == BYTE(wCmd);
    if (m_pLink->m_nReplyEcho == 1 && !bEchoed) {
        Log(LOG_SUMMARY, "CKalCmd::CheckReplyBelongs(), command 0x%04X: the reply echoes 0x%02X%02X,\n", wCmd,
            m_byRspHeader[4], m_byRspHeader[5]);
        return KAL_OUT_OF_STEP;
    }
    const BYTE* p = nullptr;
    DWORD n = 0;
    GetResponseData(&p, &n);
    if (!StdReplyLengthFits(wCmd, p, n, m_pLink->m_dwModelSN)) {
        Log(LOG_SUMMARY, "CKalCmd::CheckReplyBelongs(), command 0x%04X: a payload of %d bytes cannot be its reply,\n",
            wCmd, int(n));
        return KAL_SHORT;
    }
    // Whether the printer echoes is learnt from the first reply that belongs.
    if (m_pLink->m_nReplyEcho < 0) m_pLink->m_nReplyEcho = bEchoed ? 1 : 0;
    return LINK_READ_OK;
}

BYTE CKalCmd::ExchangeStd(const std::vector<BYTE>& frame, bool bResponse)
{
    const WORD wCmd = frame.size() >= 6 ? WORD(frame[4] << 8 | frame[5]) : 0;
    // The status monitor's engine checks that a reply can belong to its request. A reading
    // command whose reply cannot is asked again on a quiet line; a command with an effect is
    // not: its caller decides from the printer's state whether it happened.
    const bool bCheck = bResponse;
    const int nTries = bCheck && !IsEffectCommand(wCmd) ? 1 + kReaskOutOfStep : 1;
    BYTE byRet = LINK_WRITE_OK;
    for (int i = 0; i < nTries; ++i) {
        if (bResponse) m_pLink->DiscardInput(bCheck);
        byRet = SendCommand(frame.data(), DWORD(frame.size()), nullptr, 0, false);
        m_bRequestUnsent = WriteCannotHaveArrived(byRet);
        if (!bResponse || byRet != LINK_WRITE_OK) return byRet;
        byRet = GetResponse();
        if (!bCheck || byRet != LINK_READ_OK) return byRet;
        const BYTE byCheck = CheckReplyBelongs(wCmd);
        if (byCheck == LINK_READ_OK) return byRet;
        m_pLink->MarkOutOfStep();
        // A status reply short of its bytes stays the answer when asking again gives no better
        // one (the status check reports the missing bytes); any other reply that cannot be
        // whole fails: it is never taken as far as it reaches.
        byRet = byCheck == KAL_SHORT && ShortReplyIsHandedOn(wCmd) ? LINK_READ_OK : byCheck;
    }
    return byRet;
}

BYTE CKalCmd::ExchangeWifi(WORD wCmd, const std::function<BYTE()>& exchange)
{
    // The channel's pass-through carries the standard reply: the same check of its length, and a
    // reading command whose reply cannot be whole is asked again (the channel marks the link out
    // of step, so the next exchange drains what may still follow).
    const int nTries = IsEffectCommand(wCmd) ? 1 : 1 + kReaskOutOfStep;
    BYTE byRet = LINK_READ_OK;
    for (int i = 0; i < nTries; ++i) {
        byRet = exchange();
        CopyWifiExchange();
        if (byRet != LINK_READ_OK) return byRet;
        const BYTE* p = nullptr;
        DWORD n = 0;
        GetResponseData(&p, &n);
        if (StdReplyLengthFits(wCmd, p, n, m_pLink->m_dwModelSN)) return byRet;
        Log(LOG_SUMMARY, "CKalCmd::ExchangeWifi(), command 0x%04X: a payload of %d bytes cannot be its reply,\n", wCmd,
            int(n));
        m_pLink->MarkOutOfStep();
        byRet = ShortReplyIsHandedOn(wCmd) ? LINK_READ_OK : KAL_SHORT;
    }
    return byRet;
}

BYTE CKalCmd::DoCommand0(WORD wCmd, bool bResponse)
{
    m_bRequestUnsent = !m_pLink;
    if (!m_pLink) return KAL_NO_LINK;
    if (m_bWifi && m_pWifiCmd) return Done(ExchangeWifi(wCmd, [&] { return m_pWifiCmd->DoKalCmd0(wCmd); }));
    m_pLink->WaitIORight();
    const BYTE byRet = ExchangeStd(BuildCommand0Frame(wCmd, bResponse), bResponse);
    m_pLink->ReleaseIORight();
    Log(LOG_SUMMARY, "==>DoCommand0(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n\n", wCmd, byRet, int(m_wRspLen));
    return Done(byRet);
}

BYTE CKalCmd::DoCommand1(WORD wCmd, BYTE byPara1)
{
    m_bRequestUnsent = !m_pLink;
    if (!m_pLink) return KAL_NO_LINK;
    auto& clock = m_pLink->Clock();
    if (m_bWifi && m_pWifiCmd) {
        const BYTE byRet = ExchangeWifi(wCmd, [&] { return m_pWifiCmd->DoKalCmd1(wCmd, byPara1); });
        if (wCmd == CMD_STOP_RESUME && byPara1 == STOP_RESUME_RECOVER) {
            m_pLink->CloseUsb();
            clock.SleepMs(5000);
            m_pLink->OpenUsb();
        }
        return Done(byRet);
    }
    m_pLink->WaitIORight();
    BYTE byRet = ExchangeStd(BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, &byPara1, 1), true);
    if (byRet == LINK_READ_OK && wCmd == CMD_STOP_RESUME) {
        const bool bReconnect = byPara1 == STOP_RESUME_RECOVER && m_pLink->m_bUseTcpip;
        // The printer restarts its network side: the connection is renewed around the pause.
        // The I/O right stays held (its mutex outlives the connection), so no other process
        // sends frames to the restarting printer.
        if (bReconnect) m_pLink->CloseUsbKeepIORight();
        clock.SleepMs(500);
        if (IsSlowRestart()) clock.SleepMs(4500);
        if (bReconnect) m_pLink->OpenUsb();
    }
    // Also after a failed reopen: a right kept by a closed link would block every peer.
    m_pLink->ReleaseIORight();
    Log(LOG_SUMMARY, "==>DoCommand1(0x%04X):: return = 0x%02X, byPara1 = %d, m_wRspLen = %d,\n\n", wCmd, byRet,
        int(byPara1), int(m_wRspLen));
    return Done(byRet);
}

BYTE CKalCmd::QueryJobQueuedActive(WORD wJobId, BYTE* pbyFirst, bool bTakeIORight)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE params[3] = {0, BYTE(wJobId >> 8), BYTE(wJobId)};
    if (m_bWifi && m_pWifiCmd) {
        const BYTE byRet = ExchangeWifi(
            CMD_JOB_QUEUE, [&] { return m_pWifiCmd->DoKalCmd3(CMD_JOB_QUEUE, params[0], params[1], params[2]); });
        if (byRet == LINK_READ_OK && pbyFirst && m_wRspLen > 0) *pbyFirst = m_RspBuf[0];
        return Done(byRet);
    }
    if (bTakeIORight) m_pLink->WaitIORight();
    const BYTE byRet = ExchangeStd(BuildStdFrame(CMD_JOB_QUEUE, FRAME_FLAG_RESPONSE, params, 3), true);
    if (pbyFirst && m_wRspLen > 0) *pbyFirst = m_RspBuf[0];
    Log(LOG_SUMMARY, "==>QueryJobQueuedActive:: return = 0x%02X,\n\n", byRet);
    if (bTakeIORight) m_pLink->ReleaseIORight();
    return Done(byRet);
}

BYTE CKalCmd::DoCommandSpc(WORD wCmd, const BYTE* pData, WORD wLen)
{
    if (!m_pLink) return KAL_NO_LINK;
    const DWORD dwModel = m_pLink->m_dwModelSN;
    const std::vector<BYTE> frame = BuildSpcFrame(dwModel, wCmd, pData, wLen, m_pLink->Clock().LocalNow());
    const DWORD dwRspLen = SpcResponseLength(dwModel, wCmd);
    const DWORD dwSecond = SpcSecondBlockLength(dwModel, wCmd);
    if (m_SendBuf.size() < frame.size()) m_SendBuf.resize(frame.size());
    std::copy(frame.begin(), frame.end(), m_SendBuf.begin());
    m_wRspLen = 0;
    m_dwRecvRtrn = 0;
    std::memset(m_byRspHeader, 0, sizeof m_byRspHeader);

    m_pLink->WaitIORight();
    Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(), after WaitIORight,\n");
    // The status monitor's Spc commands all read state: a reply that more bytes follow on a
    // link where a reply was late is an earlier request's, and the command is asked again.
    const bool bCheck = true;
    BYTE byRet = LINK_WRITE_OK;
    for (int nTry = 0; nTry < (bCheck ? 1 + kReaskOutOfStep : 1); ++nTry) {
        m_wRspLen = 0;
        m_dwRecvRtrn = 0;
        m_pLink->DiscardInput(bCheck);
        byRet = m_pLink->WriteData(m_SendBuf.data(), DWORD(frame.size()), m_dwSendRtrn);
        Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(1), byRet = 0x%02X, m_dwSendRtrn = %d,\n", byRet, int(m_dwSendRtrn));
        if (byRet == LINK_WRITE_OK) {
            // The reply is read whole into the payload buffer, then its header moved out.
            std::vector<BYTE> rsp(dwRspLen, 0);
            DWORD dwGot = 0;
            byRet = m_pLink->ReadData(rsp.data(), dwRspLen, dwGot);
            Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(2)::return 0x%02X, BytesToRead = %d, m_dwRecvRtrn = %d,\n", byRet,
                int(dwRspLen), int(dwGot));
            std::memcpy(m_byRspHeader, rsp.data(), std::min<DWORD>(dwGot, SPC_HEADER_LEN));
            if (dwGot >= SPC_HEADER_LEN) {
                m_wRspLen = WORD(rsp[8] | rsp[9] << 8);
                m_dwRecvRtrn = dwGot - SPC_HEADER_LEN;
                std::memcpy(m_RspBuf.data(), rsp.data() + SPC_HEADER_LEN, m_dwRecvRtrn);
                // A reply that announces more payload than its fixed length holds is not the
                // reply to this command (garbled, or out of step): short, as in the standard set.
                if (byRet == LINK_READ_OK && m_wRspLen > m_dwRecvRtrn) {
                    Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(3)::return 0x%02X, announced %d, m_dwRecvRtrn = %d,\n",
                        KAL_SHORT, int(m_wRspLen), int(m_dwRecvRtrn));
                    byRet = KAL_SHORT;
                    m_pLink->MarkOutOfStep();
                }
                // A reply whole by its own header but shorter than the command's fixed length
                // (the read then waited for bytes that never came): it cannot be this command's
                // reply, and is asked again like any reply that cannot belong.
                if (bCheck && dwGot < dwRspLen && m_wRspLen == m_dwRecvRtrn) {
                    Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(4)::return 0x%02X, announced %d of %d,\n", KAL_SHORT,
                        int(m_wRspLen), int(dwRspLen - SPC_HEADER_LEN));
                    byRet = KAL_SHORT;
                    m_pLink->MarkOutOfStep();
                    continue;
                }
            }
            if (byRet == LINK_READ_OK && dwSecond) {
                DWORD dwMore = 0;
                byRet = m_pLink->ReadData(m_RspBuf.data() + m_dwRecvRtrn, dwSecond, dwMore);
                Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(2)::return 0x%02X, BytesToRead = %d, m_dwRecvRtrn = %d,\n",
                    byRet, int(dwSecond), int(dwMore));
                m_dwRecvRtrn += dwMore;
            }
        }
        if (!bCheck || byRet != LINK_READ_OK) break;
        if (m_pLink->ConfirmInStep()) break;
        byRet = KAL_OUT_OF_STEP;
    }
    m_pLink->ReleaseIORight();
    Log(LOG_FRAMES, "CKalCmd::DoCommandSpc(), after ReleaseIORight,\n");
    Log(LOG_SUMMARY, "==>DoCommandSpc(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n\n", wCmd, byRet, int(m_wRspLen));
    return Done(byRet);
}

// The version comes from the WiFi channel, from two bytes of an Spc reply or from the printer
// information of the standard set, there with a region suffix on some models. The text is cut to
// cchVersion - 1 characters.
BYTE CKalCmd::GetFirmwareVersion(char* szVersion, size_t cchVersion)
{
    if (!m_pLink) return KAL_NO_LINK;
    if (!szVersion || cchVersion == 0) return 0;
    // Emptied first, so that an early return on failure leaves a valid empty string.
    szVersion[0] = 0;
    if (m_bWifi && m_pWifiCmd) {
        std::string text;
        const BYTE byRet = m_pWifiCmd->QueryFwVersion(text);
        CopyWifiExchange();
        CopyText(szVersion, cchVersion, text);
        return Done(byRet);
    }
    const DWORD dwModel = m_pLink->m_dwModelSN;
    if (IsSpcModel(dwModel)) {
        const BYTE data[2] = {2, 0};
        const BYTE byRet = DoCommandSpc(SPC_VERSION, data, dwModel == 39 ? 1 : 2);
        // The last byte used is payload byte 35, hence at least 36. The bytes 01 and 12 (hex) give
        // "01.12", which with its zero fits the 8 characters of text.
        if (byRet == LINK_READ_OK && m_dwRecvRtrn >= 36) {
            char text[8];
            std::snprintf(text, sizeof text, "%02X.%02X", m_RspBuf[34], m_RspBuf[35]);
            CopyText(szVersion, cchVersion, text);
        }
        return byRet;
    }
    BYTE byRet = DoCommand0(CMD_PRINTER_INFO, true);
    if (byRet != LINK_READ_OK) return byRet;
    std::string version;
    const BYTE* p = nullptr;
    DWORD n = 0;
    GetResponseData(&p, &n);
    ExtractVersionString(p, n, version);
    if (HasRegionSuffix(dwModel)) {
        byRet = DoCommand0(CMD_REGION, true);
        // Fetched again because the region query replaced the response. The region is the third
        // payload byte, so n >= 3 also keeps a null p from being read.
        GetResponseData(&p, &n);
        if (byRet == LINK_READ_OK && n >= 3) version += RegionSuffix(dwModel, p[2]);
    }
    // If the region query fails, the version is still delivered without its suffix, while the
    // return value carries that failure. Callers that look only at the result would miss a usable
    // text.
    CopyText(szVersion, cchVersion, version);
    return byRet;
}

} // namespace vumo::link
