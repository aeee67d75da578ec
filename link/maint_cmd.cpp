// The maintenance commands of the firmware updater's engine: device records, data blocks in
// one or two phases, block transfers, commands with two and three parameters, the busy check
// and the print counter.
#include "link/cmd_frame.h"
#include "link/kal_cmd.h"
#include "link/maint_codes.h"
#include "link/maint_records.h"

#include <algorithm>
#include <cstring>

namespace vumo::link {
namespace {

// The big-endian length field also counts the flag byte and the two command bytes: 300 data bytes
// give 303, stored as 01 2F. The field has 16 bits, so dwLen must not exceed 65532.
void DataHeader(BYTE (&h)[FRAME_HEADER_LEN], WORD wCmd, DWORD dwLen, BYTE byFlags)
{
    h[0] = FRAME_LEAD;
    h[1] = BYTE((dwLen + 3) >> 8);
    h[2] = BYTE(dwLen + 3);
    h[3] = byFlags;
    h[4] = BYTE(wCmd >> 8);
    h[5] = BYTE(wCmd);
}

bool Accepted(BYTE b)
{
    // A frame sent without an answer ends with KAL_SENT, a completed exchange with KAL_OK; block
    // transfers can meet both.
    return b == KAL_SENT || b == KAL_OK;
}

} // namespace

BYTE CKalCmd::GetDeviceInfo(WORD wCmd, void* pRecord, DWORD dwRecordSize)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE byRet = DoCommand0(wCmd, true);
    const BYTE* p = nullptr;
    DWORD n = 0;
    GetResponseData(&p, &n);
    Log(LOG_SUMMARY, "==>GetDeviceInfo(0x%04X):: return = 0x%02X, length = %d,\n\n", wCmd, byRet, int(n));
    if (byRet != KAL_OK || !pRecord) return byRet;
    auto* out = static_cast<BYTE*>(pRecord);
    switch (wCmd) {
    case CMD_PRINTER_INFO: {
        DEVICEINFO rec;
        DecodeDeviceInfo(p, n, rec);
        // Decoded into a complete local record first, then cut to the caller's size, so a smaller
        // buffer gets the leading part and is not overrun.
        std::memcpy(out, &rec, std::min<DWORD>(dwRecordSize, sizeof rec));
        break;
    }
    case CMD_MAINT_040C:
        // The value is the third payload byte, taken only if at least four arrived; a shorter
        // answer gives 0.
        if (dwRecordSize >= 1) out[0] = n >= 4 ? p[2] : 0;
        break;
    case CMD_DEVICE_STATE: {
        BYTE rec[DEVICE_STATE_SIZE];
        DecodeDeviceState(m_pLink->m_dwModelSN, p, n, rec);
        std::memcpy(out, rec, std::min<DWORD>(dwRecordSize, sizeof rec));
        break;
    }
    case CMD_DEVICE_8001:
        // Cleared first, so a payload of one byte leaves the second at 0 instead of the caller's
        // old content.
        std::memset(out, 0, std::min<DWORD>(dwRecordSize, DEVICE_8001_SIZE));
        for (DWORD i = 0; i < 2 && i < n && i < dwRecordSize; ++i) out[i] = p[i];
        break;
    default:
        // Bytes of the record beyond the payload keep what the caller had there.
        if (p) std::memcpy(out, p, std::min(dwRecordSize, n));
        break;
    }
    return byRet;
}

BYTE CKalCmd::DoCommandData(WORD wCmd, const BYTE* pData, DWORD dwLen, bool bWaitAnswer)
{
    // An oversized block is refused with the same byte as a missing link, before anything is sent.
    if (!m_pLink || dwLen > DATA_BLOCK_MAX) return KAL_NO_LINK;
    if (!pData) dwLen = 0;
    BYTE h[FRAME_HEADER_LEN];
    DataHeader(h, wCmd, dwLen, FRAME_FLAG_RESPONSE);
    auto& clock = m_pLink->Clock();
    // The right is held across both phases, so no other process can slip in between header and
    // data. Every path below must reach ReleaseIORight, hence no early return; SendCommand is told
    // not to take the right again.
    m_pLink->WaitIORight();
    m_pLink->DiscardInput();
    BYTE byRet;
    if (IsTwoPhaseModel(m_pLink->m_dwModelSN) && IsTwoPhaseCommand(wCmd)) {
        // The header alone; the printer answers before it takes the data.
        DWORD dwSent = 0;
        // This path writes without SendCommand, so the old response length is cleared here;
        // otherwise a failed write would leave the previous answer looking current.
        m_wRspLen = 0;
        m_dwRecvRtrn = 0;
        byRet = m_pLink->WriteData(h, FRAME_HEADER_LEN, dwSent);
        m_dwSendRtrn = dwSent;
        if (byRet == KAL_SENT) byRet = GetResponse();
        clock.SleepMs(TWO_PHASE_PAUSE_MS);
        // The data goes out only after the printer has accepted the header; any other result skips
        // it and is returned.
        if (byRet == KAL_OK) {
            byRet = m_pLink->WriteData(pData, dwLen, dwSent);
            m_dwSendRtrn += dwSent;
            clock.SleepMs(DATA_ANSWER_PAUSE_MS);
            if (bWaitAnswer) {
                if (byRet == KAL_SENT) byRet = GetResponse();
            } else if (byRet == KAL_SENT) {
                // With no answer wanted, a completed write is reported as KAL_OK, while a failed
                // one keeps its own byte.
                byRet = KAL_OK;
            }
        }
    } else {
        byRet = SendCommand(h, FRAME_HEADER_LEN, pData, dwLen, false);
        // In one phase the answer is read whatever bWaitAnswer says, since the header asks for a
        // response.
        if (byRet == KAL_SENT) byRet = GetResponse();
    }
    Log(LOG_SUMMARY, "==>DoCommandData(0x%04X):: return = 0x%02X, dwLen = %d,\n\n", wCmd, byRet, int(dwLen));
    m_pLink->ReleaseIORight();
    return Done(byRet);
}

BYTE CKalCmd::SendDataBlocks(WORD wCmd, const BYTE* pData, DWORD dwLen, DWORD dwBlock, bool bWaitAnswer)
{
    if (!m_pLink) return KAL_NO_LINK;
    if (dwLen == 0 || !pData) return 0;
    // A block size of 0 would never advance the loop.
    if (dwBlock == 0) dwBlock = DATA_BLOCK_MAX;
    BYTE byRet = 0;
    for (DWORD dwAt = 0; dwAt < dwLen;) {
        // The last block takes the remainder: 10000 bytes in blocks of 4096 go out as 4096, 4096
        // and 1808.
        const DWORD n = std::min(dwBlock, dwLen - dwAt);
        if (wCmd == CMD_NEW_DATA) {
            byRet = DoCommandData(wCmd, pData + dwAt, n, bWaitAnswer);
        } else {
            BYTE h[FRAME_HEADER_LEN];
            DataHeader(h, wCmd, n, FRAME_FLAG_NO_RESPONSE);
            // The I/O right is taken for each frame, not for the whole transfer, so other
            // processes may use the link between blocks.
            byRet = Done(SendCommand(h, FRAME_HEADER_LEN, pData + dwAt, n, true));
        }
        // Blocks before dwAt have already been accepted and are not undone; dwAt is the start of
        // the block that failed.
        if (!Accepted(byRet)) {
            Log(LOG_SUMMARY, "==>SendDataBlocks(0x%04X):: stopped at %d of %d, return = 0x%02X,\n\n", wCmd, int(dwAt),
                int(dwLen), byRet);
            return byRet;
        }
        dwAt += n;
    }
    return byRet;
}

BYTE CKalCmd::DoCommand2(WORD wCmd, BYTE byPara1, BYTE byPara2)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE params[2] = {byPara1, byPara2};
    // The right covers the whole exchange, so the answer read belongs to this command.
    m_pLink->WaitIORight();
    const BYTE byRet = ExchangeStd(BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, params, 2), true);
    m_pLink->ReleaseIORight();
    Log(LOG_SUMMARY, "==>DoCommand2(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d,\n\n", wCmd, byRet,
        int(byPara1), int(byPara2));
    return Done(byRet);
}

BYTE CKalCmd::DoCommand3(WORD wCmd, BYTE byPara1, BYTE byPara2, BYTE byPara3)
{
    if (!m_pLink) return KAL_NO_LINK;
    const BYTE params[3] = {byPara1, byPara2, byPara3};
    m_pLink->WaitIORight();
    const BYTE byRet = ExchangeStd(BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, params, 3), true);
    m_pLink->ReleaseIORight();
    Log(LOG_SUMMARY, "==>DoCommand3(0x%04X):: return = 0x%02X, byPara1 = %d, byPara2 = %d, byPara3 = %d,\n\n", wCmd,
        byRet, int(byPara1), int(byPara2), int(byPara3));
    return Done(byRet);
}

BYTE CKalCmd::DoCommand8305(BYTE byPara1, BYTE byPara2, BYTE byPara3)
{
    return DoCommand3(CMD_TARGET_PREPARE, byPara1, byPara2, byPara3);
}

bool CKalCmd::IsBusy(bool bShowDlg)
{
    if (!m_pLink) return false;
    m_dwLastError = 0;
    if (IsSpc()) return IsBusySpc(bShowDlg);
    bool bRelinked = false;
    BYTE byRet = DoCommand0(RDS_RSS, true);
    if (byRet != KAL_OK) {
        // When the relink fails the result is false and m_dwLastError stays 0, so false alone does
        // not prove that the printer answered.
        if (!WaitRelinkUsb(true, 0)) return false;
        bRelinked = true;
        byRet = DoCommand0(RDS_RSS, true);
        if (byRet != KAL_OK) {
            ShowErrorMsg(byRet, bShowDlg, "In IsBusy");
            m_dwLastError = byRet;
            return false;
        }
    }
    const BYTE* p = nullptr;
    DWORD n = 0;
    GetResponseData(&p, &n);
    if (p && n >= 1 && (p[0] & S0_BUSY_ANY)) return true;
    // After a relink the result is true even if the status bits show no work.
    return bRelinked;
}

BYTE CKalCmd::GetPrintCounter(DWORD& dwValue)
{
    dwValue = 0;
    if (!m_pLink) return KAL_NO_LINK;
    const DWORD dwModel = m_pLink->m_dwModelSN;
    // One exchange, and after a failure one relink and one more try.
    auto withRetry = [&](auto exchange) -> BYTE {
        BYTE b = exchange();
        if (b != KAL_OK) {
            // If the link cannot be recovered the first failure byte is returned; otherwise the
            // second result stands, good or bad.
            if (!WaitRelinkUsb(true, 0)) return b;
            b = exchange();
        }
        return b;
    };

    if (IsSpc()) {
        const BYTE byRet = withRetry([&] { return DoCommandSpc(SPC_STATUS, nullptr, 0); });
        if (byRet != KAL_OK) return byRet;
        const BYTE* p = nullptr;
        DWORD n = 0;
        GetResponseData(&p, &n);
        BYTE b[4] = {};
        // The counter sits in payload bytes 4 to 7, low byte first; bytes that did not arrive
        // count as 0. For example 10 27 00 00 gives 10000.
        for (DWORD i = 0; i < 4; ++i) b[i] = (p && 4 + i < n) ? p[4 + i] : 0;
        dwValue = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
        return KAL_OK;
    }

    if (!IsUpdaterCardModel(dwModel)) {
        BYTE rec[DEVICE_STATE_SIZE] = {};
        const BYTE byRet = withRetry([&] { return GetDeviceInfo(CMD_DEVICE_STATE, rec, sizeof rec); });
        if (byRet != KAL_OK) return byRet;
        // Both flags must be set before the counter is asked for. If either is missing the call
        // still succeeds, with dwValue 0; card models skip this test.
        if (!((rec[STATE_FLAGS_22] & STATE22_COUNTER) && (rec[STATE_FLAGS_23] & STATE23_COUNTER))) return KAL_OK;
    }
    const BYTE byRet = withRetry([&] { return DoCommand1(CMD_PRINT_COUNTER, 1); });
    if (byRet != KAL_OK) return byRet;
    const BYTE* p = nullptr;
    DWORD n = 0;
    GetResponseData(&p, &n);
    const DWORD v = DecodeCounterBytes(p, n);
    // Models outside the as-read list have the raw number divided by four, so 400 becomes 100.
    dwValue = IsCounterAsReadModel(dwModel) ? v : v >> 2;
    Log(LOG_SUMMARY, "==>GetPrintCounter():: return = 0x%02X, value = %u,\n\n", byRet, dwValue);
    return byRet;
}

} // namespace vumo::link
