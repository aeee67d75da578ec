// CWifiCmd: envelopes, item responses, authentication and pass-through of the WiFi channel.
#include "link/wifi_cmd.h"

#include "link/cmd_frame.h"
#include "link/kal_cmd.h"

#include <algorithm>
#include <cstring>

namespace vumo::link {

// Wraps commands in WiFi envelopes, sends them over a CUsbLink and gathers the answer in m_RspBuf.
// Plain commands, queries and wrapped printer frames run through Exchange, which holds the I/O
// right from before the request until the answer is in; SendAuthenticationData goes through the
// same steps itself so that it can mask the access code. The answer stays in m_RspBuf until the
// next GetResponse, so the item readers must run before another command is sent. The CKalCmd
// methods at the end switch that class to this channel and copy the last exchange into its own
// buffers.
CWifiCmd::CWifiCmd(CUsbLink* pLink)
    : m_pLink(pLink),
      m_dwSendCap(WIFI_SEND_BUFFER_INITIAL),
      m_SendBuf(WIFI_SEND_BUFFER_INITIAL),
      m_RspBuf(KAL_BUFFER_SIZE)
{
}

// Sends header and data as one WriteData call, joined in m_SendBuf. The number of bytes moved is
// left in m_dwSendRtrn, also when the write fails.
BYTE CWifiCmd::SendCommand(const BYTE* pHeader, DWORD dwHeaderLen, const BYTE* pData, DWORD dwDataLen)
{
    if (!m_pLink) return KAL_NO_LINK;
    if (!pData) dwDataLen = 0;
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::SendCommand(), dwHeaderLen = %d, dwDataLen = %d,\n", int(dwHeaderLen),
                     int(dwDataLen));
    m_dwSendRtrn = 0;
    BYTE byRet;
    if (dwDataLen == 0) {
        // WriteData takes the caller's header directly here; m_SendBuf just gets a copy, cut to
        // the buffer's capacity.
        std::memcpy(m_SendBuf.data(), pHeader, std::min<DWORD>(dwHeaderLen, m_dwSendCap));
        byRet = m_pLink->WriteData(pHeader, dwHeaderLen, m_dwSendRtrn);
        m_pLink->LogLine(
            LOG_FRAMES,
            "CWifiCmd::SendCommand(), byRet = 0x%02X, dwHeaderLen = %d, dwDataLen = %d, m_dwSendRtrn = %d,\n", byRet,
            int(dwHeaderLen), int(dwDataLen), int(m_dwSendRtrn));
        return byRet;
    }
    const DWORD dwTotal = dwHeaderLen + dwDataLen;
    if (dwTotal > m_dwSendCap) {
        // Rounds up to the next multiple of the step above dwTotal; a total of exactly two steps
        // gives three. The copying must come after Reset, which sets up the larger buffer.
        m_dwSendCap = (dwTotal / WIFI_SEND_BUFFER_STEP + 1) * WIFI_SEND_BUFFER_STEP;
        m_SendBuf.Reset(m_dwSendCap);
    }
    std::memcpy(m_SendBuf.data(), pHeader, dwHeaderLen);
    std::memcpy(m_SendBuf.data() + dwHeaderLen, pData, dwDataLen);
    byRet = m_pLink->WriteData(m_SendBuf.data(), dwTotal, m_dwSendRtrn);
    m_pLink->LogLine(
        LOG_FRAMES,
        "CWifiCmd::SendCommand(), byRet = 0x%02X, dwHeaderLen = %d, dwDataLen = %d, dwBuf = %d, m_dwSendRtrn = %d,\n",
        byRet, int(dwHeaderLen), int(dwDataLen), int(dwTotal), int(m_dwSendRtrn));
    return byRet;
}

// Appends up to dwLen bytes to the response at m_dwRspLen. Bytes that arrive before a failure
// still count in m_dwRspLen, and a successful read of too few bytes becomes KAL_SHORT.
BYTE CWifiCmd::ReadInto(DWORD dwLen, DWORD& dwGot)
{
    dwGot = 0;
    // An answer that would run past the response buffer is cut there and reported short.
    if (m_dwRspLen + dwLen > m_RspBuf.size()) return KAL_SHORT;
    // Raised before the read by the full length asked for, so that GetResponse later clears
    // whatever a failed read may have written.
    m_dwRspTouched = std::max(m_dwRspTouched, m_dwRspLen + dwLen);
    BYTE byRet = m_pLink->ReadData(m_RspBuf.data() + m_dwRspLen, dwLen, dwGot);
    m_dwRecvRtrn = dwGot;
    m_dwRspLen += dwGot;
    if (byRet == LINK_READ_OK && dwGot < dwLen) byRet = KAL_SHORT;
    return byRet;
}

// Reads one answer piece by piece, because each piece tells how long the next one is. The envelope
// comes first, then either a chain of items or a standard frame. The first failed read ends the
// work, and m_dwRspLen then covers what did arrive.
BYTE CWifiCmd::GetResponse()
{
    if (!m_pLink) return KAL_NO_LINK;
    m_pLink->LogLine(LOG_FRAMES, "Begin CWifiCmd::GetResponse\n");
    m_dwRecvRtrn = 0;
    m_dwRspLen = 0;
    // Only what a read may have written is cleared: the rest of the buffer is still zero.
    std::fill(m_RspBuf.begin(), m_RspBuf.begin() + long(m_dwRspTouched), BYTE(0));
    m_dwRspTouched = 0;

    DWORD dwGot = 0;
    BYTE byRet = ReadInto(WIFI_ENVELOPE_LEN, dwGot);
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::GetResponse(1), return 0x%02X, BytesToRead = %d, m_dwRecvRtrn = %d,\n",
                     byRet, int(WIFI_ENVELOPE_LEN), int(dwGot));
    if (byRet == LINK_READ_OK) {
        // Non-zero bytes 4 and 5 mean that items follow; two zeros mean a standard frame.
        if (m_RspBuf[4] || m_RspBuf[5]) {
            // Item response: each item's last byte is the type of the next one.
            BYTE byType = m_RspBuf[6];
            DWORD dwSize = 7;
            // A chain without an end mark still stops: once the buffer is full, ReadInto returns
            // KAL_SHORT.
            while (byType != WIFI_END_OF_ITEMS) {
                const int nSize = WifiItemSize(byType);
                // Size 0 stands for an item of variable length: three bytes are read first, the
                // last of which is the data length. A negative size leaves dwSize as it was, 7 at
                // the start.
                if (nSize == 0)
                    dwSize = 3;
                else if (nSize > 0)
                    dwSize = DWORD(nSize);
                byRet = ReadInto(dwSize, dwGot);
                m_pLink->LogLine(LOG_FRAMES,
                                 "CWifiCmd::GetResponse(2), return 0x%02X, BytesToRead = %d, m_dwRecvRtrn = %d,\n",
                                 byRet, int(dwSize), int(dwGot));
                if (byRet != LINK_READ_OK) break;
                if (nSize == 0) {
                    // The extra byte is the type of the next item: a length of 5 makes this read 6
                    // bytes.
                    const DWORD dwMore = DWORD(m_RspBuf[m_dwRspLen - 1]) + 1;
                    byRet = ReadInto(dwMore, dwGot);
                    m_pLink->LogLine(LOG_FRAMES,
                                     "CWifiCmd::GetResponse(3), return 0x%02X, BytesToRead = %d, m_dwRecvRtrn = %d,\n",
                                     byRet, int(dwMore), int(dwGot));
                    if (byRet != LINK_READ_OK) break;
                }
                byType = m_RspBuf[m_dwRspLen - 1];
            }
        } else {
            byRet = ReadInto(FRAME_HEADER_LEN, dwGot);
            if (byRet == LINK_READ_OK) {
                const WORD wLen = StdPayloadLength(m_RspBuf.data() + WIFI_ENVELOPE_LEN);
                if (wLen) {
                    byRet = ReadInto(wLen, dwGot);
                    // Any shortfall in the payload is reported as KAL_SHORT, even when the read
                    // itself returned another error.
                    if (dwGot != wLen) byRet = KAL_SHORT;
                }
            }
        }
    }
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::GetResponse(), return 0x%02X, m_dwRspLen = %d,\n", byRet, int(m_dwRspLen));
    return byRet;
}

// Runs one request and its answer under the I/O right, so that no other process using the right
// can get in between. Callers must have checked m_pLink. The result is that of GetResponse; the
// outcome of the send shows in m_dwSendRtrn.
BYTE CWifiCmd::Exchange(const char* szName, const std::vector<BYTE>& header, const BYTE* pData, DWORD dwDataLen)
{
    m_pLink->WaitIORight();
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::%s(), after WaitIORight,\n", szName);
    // Must come before the send, or it could drop the answer to this request.
    m_pLink->DiscardInput();
    SendCommand(header.data(), DWORD(header.size()), pData, dwDataLen);
    const BYTE byRet = GetResponse();
    // Makes the DiscardInput of the next request drop whatever is left of this answer.
    if (byRet != LINK_READ_OK) m_pLink->MarkOutOfStep();
    m_pLink->ReleaseIORight();
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::%s(), after ReleaseIORight,\n", szName);
    return byRet;
}

// Sends an envelope without items or data. The answer stays in m_RspBuf, where GetPrinterStatus
// picks its items out.
BYTE CWifiCmd::DoWiFiCmd(WORD wCmd)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE byRet = Exchange("DoWiFiCmd", BuildWifiEnvelope(wCmd, {}, nullptr, 0), nullptr, 0);
    m_pLink->LogLine(LOG_SUMMARY, "==>DoWiFiCmd(0x%04X), return = 0x%02X,\n\n", wCmd, byRet);
    return byRet;
}

// Builds a request with two text items, user first. The user name is cut first and the access code
// gets the room that remains, so a user name of 241 bytes or more leaves none for the code.
BYTE CWifiCmd::SendAuthenticationData(const std::string& user, const std::string& accessCode)
{
    if (!m_pLink) return KAL_NO_LINK;
    // The request must fit in 256 bytes: 15 bytes of envelope and item headers, then the texts.
    const size_t room = WIFI_AUTH_MAX - 15;
    const std::string u = user.substr(0, room);
    const std::string c = accessCode.substr(0, room - u.size());
    const std::vector<WifiItem> items = {
        {WIFI_ITEM_TEXT, WIFI_ITEM_USER, std::vector<BYTE>(u.begin(), u.end())},
        {WIFI_ITEM_TEXT, WIFI_ITEM_ACCESS_CODE, std::vector<BYTE>(c.begin(), c.end())}};
    const std::vector<BYTE> request = BuildWifiEnvelope(WIFI_AUTHENTICATE, items, nullptr, 0);

    // The access code never reaches the log in the clear: every dump of this request shows
    // it masked; all other lines are written as for any exchange.
    m_pLink->WaitIORight();
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::SendAuthenticationData(), after WaitIORight,\n");
    m_pLink->DiscardInput();
    // The code starts after 6 envelope bytes, the 4-byte user item header, the user name and its
    // own 4-byte header: with a 5-byte user name at offset 19. The mask must be set before the
    // send and cleared right after, as it applies to every later WriteData.
    m_pLink->SetWriteDumpMask(DWORD(6 + 4 + u.size() + 4), DWORD(c.size()));
    SendCommand(request.data(), DWORD(request.size()), nullptr, 0);
    m_pLink->SetWriteDumpMask(0, 0);
    // Nothing of the code stays behind in the send buffer either.
    std::fill(m_SendBuf.begin(), m_SendBuf.begin() + long(request.size()), BYTE(0));
    const BYTE byRet = GetResponse();
    m_pLink->ReleaseIORight();
    m_pLink->LogLine(LOG_FRAMES, "CWifiCmd::SendAuthenticationData(), after ReleaseIORight,\n");
    m_pLink->LogLine(LOG_SUMMARY, "==>SendAuthenticationData, return = 0x%02X,\n\n", byRet);
    return byRet;
}

BYTE CWifiCmd::GetPrinterInfo(WORD wId, std::vector<BYTE>& data)
{
    data.clear();
    if (!m_pLink) return KAL_NO_LINK;
    // The item id goes high byte first: 0x1234 is sent as 0x12, 0x34.
    const BYTE ask[3] = {0x01, BYTE(wId >> 8), BYTE(wId)};
    const BYTE byRet = Exchange("GetPrinterInfo", BuildWifiEnvelope(WIFI_GET_INFO, {}, nullptr, 0), ask, 3);
    m_pLink->LogLine(LOG_SUMMARY, "==>GetPrinterInfo(0x%04X), return = 0x%02X,\n\n", wId, byRet);
    // Runs whatever byRet is, over the bytes that arrived. The first item with the id asked for
    // ends the walk; without one, data stays empty.
    WalkWifiItems(m_RspBuf.data(), m_dwRspLen, [&](WORD id, const BYTE* p, BYTE len) {
        if (id != wId) return true;
        data.assign(p, p + std::min<DWORD>(len, WIFI_INFO_MAX));
        return false;
    });
    return byRet;
}

// Either pointer may be null. When the exchange fails, *pdwStatus gets the error code and
// *pbyState is left alone.
BYTE CWifiCmd::GetPrinterStatus(BYTE* pbyState, DWORD* pdwStatus)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE byRet = DoWiFiCmd(WIFI_GET_STATUS);
    if (byRet != LINK_READ_OK) {
        if (pdwStatus) *pdwStatus = byRet;
        return byRet;
    }
    DWORD dwStatus = 0;
    WalkWifiItems(m_RspBuf.data(), m_dwRspLen, [&](WORD id, const BYTE* p, BYTE len) {
        if (id == WIFI_ITEM_STATE && len >= 1 && pbyState) *pbyState = p[0];
        if (id == WIFI_ITEM_STATUS_TEXT) {
            // The status comes as hex text of up to four digits: "1A2B" gives the bytes 0x1A and
            // 0x2B, and so 0x1A2B. Without such an item the status is 0.
            BYTE num[2] = {0, 0};
            ParseHexText(p, std::min<size_t>(len, 4), num, 2);
            dwStatus = DWORD(num[0]) << 8 | num[1];
        }
        return true;
    });
    if (pdwStatus) *pdwStatus = dwStatus;
    m_pLink->LogLine(LOG_SUMMARY, "==>CWifiCmd::GetPrinterStatus(), return = 0x%02X, dwStatus = 0x%04X,\n\n", byRet,
                     dwStatus);
    return LINK_READ_OK;
}

// Copies the first item of the last answer, cut to n bytes. The output is zeroed beforehand, so a
// 2-byte item read with n = 4 ends in two zeros, and an answer without items gives all zeros.
void CWifiCmd::FirstItemData(BYTE* pOut, size_t n) const
{
    std::fill(pOut, pOut + n, BYTE(0));
    WalkWifiItems(m_RspBuf.data(), m_dwRspLen, [&](WORD, const BYTE* p, BYTE len) {
        std::copy(p, p + std::min<size_t>(len, n), pOut);
        return false;
    });
}

// Carries a standard printer frame as the data part behind a pass-through envelope. The frame's
// response flag is set because Exchange goes on to read an answer.
BYTE CWifiCmd::DoKalCmd0(WORD wCmd)
{
    if (!m_pLink) return KAL_NO_LINK;
    const std::vector<BYTE> frame = BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, nullptr, 0);
    const BYTE byRet =
        Exchange("DoKalCmd0", BuildWifiEnvelope(WIFI_PASS_THROUGH, {}, nullptr, 0), frame.data(), DWORD(frame.size()));
    m_pLink->LogLine(LOG_SUMMARY, "==>DoKalCmd0(0x%04X), return = 0x%02X,\n\n", wCmd, byRet);
    return byRet;
}

BYTE CWifiCmd::DoKalCmd1(WORD wCmd, BYTE byPara1)
{
    if (!m_pLink) return KAL_NO_LINK;
    const std::vector<BYTE> frame = BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, &byPara1, 1);
    const BYTE byRet =
        Exchange("DoKalCmd1", BuildWifiEnvelope(WIFI_PASS_THROUGH, {}, nullptr, 0), frame.data(), DWORD(frame.size()));
    m_pLink->LogLine(LOG_SUMMARY, "==>DoKalCmd1(0x%04X), return = 0x%02X, byPara1 = 0x%02X,\n\n", wCmd, byRet, byPara1);
    return byRet;
}

BYTE CWifiCmd::DoKalCmd3(WORD wCmd, BYTE byPara1, BYTE byPara2, BYTE byPara3)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE params[3] = {byPara1, byPara2, byPara3};
    const std::vector<BYTE> frame = BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, params, 3);
    const BYTE byRet =
        Exchange("DoKalCmd3", BuildWifiEnvelope(WIFI_PASS_THROUGH, {}, nullptr, 0), frame.data(), DWORD(frame.size()));
    m_pLink->LogLine(LOG_SUMMARY,
                     "==>DoKalCmd3(0x%04X), return = 0x%02X, byPara1 = 0x%02X, byPara2 = 0x%02X, byPara3 = 0x%02X,\n\n",
                     wCmd, byRet, byPara1, byPara2, byPara3);
    return byRet;
}

// Works without a link too: GetPrinterInfo then returns KAL_NO_LINK with empty data, and just the
// log line needs the check.
BYTE CWifiCmd::QueryFwVersion(std::string& version)
{
    std::vector<BYTE> data;
    const BYTE byRet = GetPrinterInfo(WIFI_ITEM_FW_VERSION, data);
    if (m_pLink) m_pLink->LogLine(LOG_SUMMARY, "==>CWifiCmd::QueryFwVersion(), return = 0x%02X,\n\n", byRet);
    // The text ends at the first zero byte, or takes all the data when there is none.
    version.assign(data.begin(), std::find(data.begin(), data.end(), BYTE(0)));
    return byRet;
}

// ---- CKalCmd's side of the channel ------------------------------------------------------------

void CKalCmd::SwitchToWifi(bool bAuthenticate)
{
    if (!m_pLink) return;
    m_bWifi = 1;
    if (!m_pWifiCmd) {
        m_pWifiCmd = std::make_unique<CWifiCmd>(m_pLink);
        m_pLink->SetMaxTransfer(WIFI_MAX_TRANSFER);
    }
    m_bWifiAuthPending = !bAuthenticate;
    if (bAuthenticate) AuthenticateWifi();
}

void CKalCmd::AuthenticateWifi()
{
    if (!m_pWifiCmd) return;
    m_bWifiAuthPending = false;
    m_pWifiCmd->SendAuthenticationData(m_wifiAuth.user, m_wifiAuth.accessCode);
    CopyWifiExchange();
}

// Makes the last WiFi exchange look like one of CKalCmd's own: envelope and frame header go to
// m_byRspHeader, the payload to the start of m_RspBuf.
void CKalCmd::CopyWifiExchange()
{
    if (!m_pWifiCmd) return;
    const CWifiCmd& w = *m_pWifiCmd;
    m_dwSendRtrn = w.m_dwSendRtrn;
    // The copy is bounded by both send buffers, while m_dwSendRtrn keeps the full count.
    const DWORD dwSent = std::min<DWORD>(w.m_dwSendRtrn, std::min<DWORD>(DWORD(m_SendBuf.size()), w.SendCapacity()));
    std::memcpy(m_SendBuf.data(), w.SentBytes(), dwSent);
    // Responses shorter than envelope and header carry no payload (no wrap-around).
    const DWORD dwRsp = w.m_dwRspLen;
    // The cap at 0xFFFF keeps the length within a WORD instead of letting the cast cut off high
    // bits.
    m_wRspLen = WORD(dwRsp > WIFI_PASS_HEADER_END ? std::min<DWORD>(dwRsp - WIFI_PASS_HEADER_END, 0xFFFF) : 0);
    // Cleared first, so that a short answer leaves no header bytes of an earlier one behind.
    std::memset(m_byRspHeader, 0, sizeof m_byRspHeader);
    std::memcpy(m_byRspHeader, w.Response(), std::min<DWORD>(dwRsp, WIFI_PASS_HEADER_END));
    std::memcpy(m_RspBuf.data(), w.Response() + WIFI_PASS_HEADER_END, m_wRspLen);
    m_dwRecvRtrn = m_wRspLen;
}

} // namespace vumo::link
