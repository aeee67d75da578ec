// CWifiCmd: the WiFi command channel of network printers. Wraps requests in the channel's
// envelope (00 09 80 00, command, items, FF, data), reads item responses and pass-through
// responses, authenticates, and carries the standard command frames through to the printer.
// Every exchange holds the link's I/O right from the request until the response is read.
#pragma once
#include "link/cmd_codes.h"
#include "link/usb_link.h"
#include "link/zeroed_buffer.h"

#include <string>
#include <vector>

namespace vumo::link {

class CWifiCmd {
public:
    explicit CWifiCmd(CUsbLink* pLink);
    CWifiCmd(const CWifiCmd&) = delete;
    CWifiCmd& operator=(const CWifiCmd&) = delete;

    // Writes the header alone, or header and data together (growing the send buffer in 4 MiB
    // steps when they do not fit). 0x10 or a failure byte.
    BYTE SendCommand(const BYTE* pHeader, DWORD dwHeaderLen, const BYTE* pData, DWORD dwDataLen);
    // Reads one response (items or pass-through) into the response buffer.
    BYTE GetResponse();
    BYTE DoWiFiCmd(WORD wCmd);
    // The access code is masked in the log's dump of this request.
    BYTE SendAuthenticationData(const std::string& user, const std::string& accessCode);
    // Data of the first item with id `wId` (at most 256 bytes); empty when it is absent.
    BYTE GetPrinterInfo(WORD wId, std::vector<BYTE>& data);
    // Status items: 0x0304 the state byte, 0x0306 the status word (hexadecimal text).
    BYTE GetPrinterStatus(BYTE* pbyState, DWORD* pdwStatus);
    BYTE DoKalCmd0(WORD wCmd);
    BYTE DoKalCmd1(WORD wCmd, BYTE byPara1);
    BYTE DoKalCmd3(WORD wCmd, BYTE byPara1, BYTE byPara2, BYTE byPara3);
    BYTE QueryFwVersion(std::string& version);

    // Copies up to `n` data bytes of the first item of the last response (missing ones are 0).
    void FirstItemData(BYTE* pOut, size_t n) const;

    const BYTE* SentBytes() const { return m_SendBuf.data(); }
    const BYTE* Response() const { return m_RspBuf.data(); }
    DWORD SendCapacity() const { return m_dwSendCap; }

    CUsbLink* m_pLink;
    DWORD m_dwSendRtrn = 0;
    DWORD m_dwRecvRtrn = 0;
    DWORD m_dwRspLen = 0;

private:
    BYTE Exchange(const char* szName, const std::vector<BYTE>& header, const BYTE* pData, DWORD dwDataLen);
    BYTE ReadInto(DWORD dwLen, DWORD& dwGot);

    DWORD m_dwSendCap;
    ZeroedBuffer m_SendBuf;
    ZeroedBuffer m_RspBuf;
    DWORD m_dwRspTouched = 0; // bytes of m_RspBuf a read may have written since it was cleared
};

} // namespace vumo::link
