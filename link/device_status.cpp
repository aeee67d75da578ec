// Device status and alerts: the status bytes of RDS_RSS and the alert records turned into
// dwReturn / dwErrState, the Spc status, busy waits and the owner's device event callback.
#include "link/cmd_frame.h"
#include "link/kal_cmd.h"
#include "link/maint_codes.h"
#include "link/wifi_cmd.h"

#include <array>
#include <cctype>
#include <cstring>

namespace vumo::link {
namespace {

// Card models on which the alerts 0x0500FE and 0x0501FE are not errors.
constexpr std::array<DWORD, 6> kIgnore05FEModels{50, 55, 66, 79, 80, 81};
// Models whose alert record carries the error number as four hexadecimal digits.
constexpr std::array<DWORD, 15> kHexNumberModels{49, 50, 52, 53, 55, 66, 67, 68, 69, 75, 77, 78, 79, 80, 81};

// Both pointers must have n readable bytes, since no terminator is looked for; the caller tests
// the record length first. The cast to unsigned char keeps a negative char out of std::tolower,
// which is defined just for unsigned char values and EOF.
bool EqualNoCase(const BYTE* p, const char* text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(p[i]) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The status bytes of the last response; bytes that did not arrive count as 0.
void StatusBytes(const CKalCmd& k, BYTE s[3])
{
    const BYTE* p = nullptr;
    DWORD n = 0;
    // GetResponseData yields a null pointer and length 0 when no payload arrived, so the loop
    // below then writes three zeros.
    k.GetResponseData(&p, &n);
    for (DWORD i = 0; i < 3; ++i) s[i] = (p && i < n) ? p[i] : 0;
}

} // namespace

// Hands an error to the owner's callback and returns its choice as a SEL_ value. Without a
// callback or a link the answer is SEL_GIVE_UP, which MapSelection turns into DS_FAILED. bShowDlg
// and szCaller do not influence whether the callback runs.
int CKalCmd::ShowErrorMsg(DWORD dwErrCode, bool bShowDlg, const char* szCaller)
{
    Log(LOG_SUMMARY, "==>ShowErrorMsg(), bShowDlg = %d, dwErrCode = 0x%08X,\n", bShowDlg ? 1 : 0, dwErrCode);
    (void)szCaller;
    if (!m_pfnDeviceEvent || !m_pLink) return SEL_GIVE_UP;
    // The callback runs with the link closed. It has to be open again before returning, because
    // callers go on to send commands on it, such as the CMD_STOP_RESUME that follows a choice of 1
    // or 2.
    m_pLink->CloseUsb();
    DWORD dwEvent = DEV_EVENT_ERROR;
    // The relinked flag is used up by the first error reported after a relink; later errors go out
    // as plain DEV_EVENT_ERROR.
    if (bJustRelinkUsbOk) {
        dwEvent = DEV_EVENT_ERROR_RELINKED;
        bJustRelinkUsbOk = 0;
    }
    const int nSelection = m_pfnDeviceEvent(m_DeviceEventUser, dwEvent, dwErrCode);
    m_pLink->OpenUsb();
    // An answer outside 0 to SEL_4 counts as giving up, so a faulty callback cannot put an unknown
    // choice into the result.
    return (nSelection < 0 || nSelection > SEL_4) ? SEL_GIVE_UP : nSelection;
}

// Turns the owner's choice into the DS_ result. SEL_CONTINUE also clears dwErrState, so callers
// must store the error before calling this; the other choices leave the error in place for the
// caller to read.
DWORD CKalCmd::MapSelection(int nSelection, DWORD& dwErrState)
{
    switch (nSelection) {
    case SEL_GIVE_UP: return DS_FAILED;
    case SEL_1: return DS_SELECT_1;
    case SEL_2: return DS_SELECT_2;
    case SEL_CONTINUE: dwErrState = ERR_NONE; return DS_CONTINUE;
    case SEL_4: return DS_SELECT_4;
    default: return DS_CONTINUE;
    }
}

DWORD CKalCmd::EndCheckDeviceStatus(DWORD dwReturn)
{
    Log(LOG_SUMMARY, "==>End CheckDeviceStatus(), dwReturn = %d,\n\n", int(dwReturn));
    return dwReturn;
}

// One status query; bHavePayload false when the reply carried fewer than the three bytes.
BYTE CKalCmd::QueryStatus(BYTE s[3], bool& bHavePayload)
{
    const BYTE byRet = DoCommand0(RDS_RSS, true);
    StatusBytes(*this, s);
    // DoCommand0 can return LINK_READ_OK for a status reply that is still short after being asked
    // again. The length is therefore tested apart from the return code: missing bytes read as 0,
    // and three zeros would pass for a printer with nothing to report.
    bHavePayload = byRet == LINK_READ_OK && m_wRspLen >= 3;
    return byRet;
}

// Reads the three status bytes, fetches the alert records their bits announce, and reduces the
// outcome to one DS_ result plus dwErrState. Spc models and the Wi-Fi channel have their own
// shorter paths. On the standard path the order of the tests is the priority: alerts 0407 and
// 0408, then one of 0406, 0405 or 0403, then 040A, and last the two states in the first byte.
DWORD CKalCmd::CheckDeviceStatus(DWORD& dwErrState, bool bShowDlg, bool bSilent, bool bReportMinor, bool bWaitBusy,
                                 bool bCheckState08, bool bRelink, bool bCheckAlert040A)
{
    if (!m_pLink) return DS_NO_LINK;
    dwErrState = ERR_NONE;
    Log(LOG_SUMMARY, "==>Begin CheckDeviceStatus()\n");
    const bool bShow = bShowDlg && !bSilent;
    if (IsSpc()) return EndCheckDeviceStatus(CheckDeviceStatusSpc(dwErrState, bShowDlg, bSilent));

    // Ends the check after an alert answered R: 63 cancels pending I/O, a choice of 1 or 2
    // tells the printer to carry on.
    auto endAlert = [&](DWORD R) {
        if (R == DS_FAILED) m_pLink->CancelAllIo();
        if (R == DS_SELECT_1 || R == DS_SELECT_2) DoCommand1(CMD_STOP_RESUME, STOP_RESUME_AFTER_ERROR);
        return EndCheckDeviceStatus(R);
    };
    // Used once bResume is set: the printer is told to carry on and the caller gets DS_SELECT_1,
    // whatever result the check had reached.
    auto resumeEnd = [&]() {
        DoCommand1(CMD_STOP_RESUME, STOP_RESUME_AFTER_ERROR);
        return EndCheckDeviceStatus(DS_SELECT_1);
    };

    if (m_bWifi && m_pWifiCmd) {
        if (bWaitBusy) WaitBusy(250, false, true);
        BYTE byState = 0;
        DWORD dwStatus = 0;
        BYTE byRet = m_pWifiCmd->GetPrinterStatus(&byState, &dwStatus);
        CopyWifiExchange();
        if (byRet != LINK_READ_OK && bRelink) {
            if (!WaitRelinkUsb(true, 0)) return EndCheckDeviceStatus(DS_FAILED);
            byRet = m_pWifiCmd->GetPrinterStatus(&byState, &dwStatus);
            CopyWifiExchange();
        }
        Done(byRet);
        DWORD R = DS_CONTINUE;
        if (byRet == LINK_READ_OK) {
            // Status 1 is folded into 0, and values from 2 up go to the owner. A reply of 1 thus
            // returns DS_CONTINUE with dwErrState 0, while 2 is reported and stays in dwErrState
            // unless the owner chooses to continue.
            if (dwStatus == 1) dwStatus = 0;
            dwErrState = dwStatus;
            if (dwStatus >= 2) R = MapSelection(ShowErrorMsg(dwStatus, bShowDlg, "In CheckDeviceAlert(2)"), dwErrState);
        } else {
            // A channel that does not answer is a link failure like any other: 63, not "carry on".
            dwErrState = byRet;
            ShowErrorMsg(byRet, bShow, "In CheckDeviceStatus");
            R = DS_FAILED;
        }
        return endAlert(R);
    }

    DWORD dwReturn = DS_CONTINUE;
    // Declared outside the loop so that it survives a repeated pass; a 0407 alert resets it.
    bool bResume = false;
    // The answer of the pass before; a repeat that hears the same again ends the check.
    BYTE sPrev[3] = {0, 0, 0};
    DWORD dwPrevState = ERR_NONE;
    bool bRepeated = false;
    for (;;) {
        BYTE s[3] = {0, 0, 0};
        bool bPayload = false;
        // The first status request is just a test that the printer answers before waiting on it.
        // The result of WaitBusy is not used here: the query below reads the state afresh and
        // handles a failed link.
        if (bWaitBusy && DoCommand0(RDS_RSS, true) == LINK_READ_OK) WaitBusy(250, false, true);

        // A failed query: one relink and one more try; a reply without the status bytes.
        auto query = [&]() -> bool {
            BYTE byRet = QueryStatus(s, bPayload);
            if (byRet != LINK_READ_OK && bRelink) {
                if (!WaitRelinkUsb(true, 0)) {
                    dwReturn = DS_FAILED;
                    return false;
                }
                byRet = QueryStatus(s, bPayload);
            }
            if (byRet != LINK_READ_OK) {
                dwErrState = byRet;
                ShowErrorMsg(byRet, bShow, "In CheckDeviceStatus");
                dwReturn = DS_FAILED;
                return false;
            }
            if (!bPayload) {
                dwErrState = KAL_SHORT;
                ShowErrorMsg(KAL_SHORT, bShow, "In CheckDeviceStatus");
                dwReturn = DS_FAILED;
                return false;
            }
            return true;
        };
        if (!query()) return EndCheckDeviceStatus(dwReturn);
        // The wait can end through a cancel or the time limit with the printer still busy, or it
        // may have become busy again. It gets one more wait, and the second query replaces s so
        // that the tests below do not use old bytes.
        if (bWaitBusy && (s[0] & S0_BUSY)) {
            WaitBusy(250, false, true);
            if (!query()) return EndCheckDeviceStatus(dwReturn);
        }

        // dwReturn is still DS_CONTINUE here, as the paths that change it also return.
        if (s[0] == 0 && s[1] == 0 && s[2] == 0) return EndCheckDeviceStatus(dwReturn);
        if (!StatusPreChecksPass(s, bCheckState08, bCheckAlert040A)) return EndCheckDeviceStatus(dwReturn);

        DWORD R;
        // Alerts 0407 and 0408 are fetched with minor errors reported, whatever bReportMinor says.
        // If they come back as DS_CONTINUE, the remaining bits are still examined.
        if (s[2] & S2_ALERT_0407) {
            bResume = false;
            R = CheckDeviceAlert(CMD_ALERT_0407, dwErrState, bShowDlg, bSilent, true, bRelink);
            if (R != DS_CONTINUE) return endAlert(R);
        }
        if (s[2] & S2_ALERT_0408) {
            R = CheckDeviceAlert(CMD_ALERT_0408, dwErrState, bShowDlg, bSilent, true, bRelink);
            if (R != DS_CONTINUE) return bResume ? resumeEnd() : endAlert(R);
        }
        // One of these alerts is fetched per check and its answer ends the check, even when it is
        // DS_CONTINUE. With the 0406 and 0403 bits both set, 0406 is read and 0403 is left for a
        // later check.
        const WORD wAlert = (s[2] & S2_ALERT_0406) ? CMD_ALERT_0406
            : (s[1] & S1_ALERT_0405)               ? CMD_ALERT_0405
            : (s[1] & S1_ALERT_0403)               ? CMD_ALERT_0403
                                                   : 0;
        if (wAlert) {
            R = CheckDeviceAlert(wAlert, dwErrState, bShowDlg, bSilent, bReportMinor, bRelink);
            return endAlert(R);
        }
        if (bCheckAlert040A && (s[1] & S1_ALERT_040A)) {
            R = CheckDeviceAlert(CMD_ALERT_040A, dwErrState, bShowDlg, bSilent, bReportMinor, bRelink);
            // Both numbers are passed to the caller as ERR_ALERT_080007 with DS_CONTINUE, so it
            // has a single value to test for.
            if (dwErrState == ERR_ALERT_080007 || dwErrState == ERR_ALERT_080207) {
                dwErrState = ERR_ALERT_080007;
                return EndCheckDeviceStatus(DS_CONTINUE);
            }
            // ERR_NONE also covers an owner who chose to continue, because MapSelection clears the
            // error in that case.
            if (dwErrState == ERR_NONE) return EndCheckDeviceStatus(DS_CONTINUE);
            if (R != DS_CONTINUE) return endAlert(R);
            bResume = true;
        }
        if (s[0] & S0_STATE_04) return bResume ? resumeEnd() : EndCheckDeviceStatus(DS_STATE_04);
        if (bCheckState08 && (s[0] & S0_STATE_08)) {
            dwErrState = ERR_STATE_08;
            const int nSel = ShowErrorMsg(ERR_STATE_08, bShow, "In CheckDeviceStatus");
            // MapSelection is not used here: answers other than give up and 1 leave dwReturn at
            // DS_CONTINUE, with ERR_STATE_08 still in dwErrState.
            if (nSel == SEL_GIVE_UP)
                dwReturn = DS_FAILED;
            else if (nSel == SEL_1)
                dwReturn = DS_SELECT_1;
            if (bResume) return resumeEnd();
            if (dwReturn == DS_SELECT_1) DoCommand1(CMD_STOP_RESUME, STOP_RESUME_AFTER_ERROR);
            if (dwReturn == DS_FAILED) m_pLink->CancelAllIo();
            return EndCheckDeviceStatus(dwReturn);
        }
        if (dwErrState != ERR_NONE) {
            // A state that raised no error is asked again; a printer that keeps answering
            // the same would otherwise hold the caller for ever.
            const bool bSame = bRepeated && dwErrState == dwPrevState && std::memcmp(s, sPrev, 3) == 0;
            // Two passes in a row with the same error and the same three bytes end the loop. If
            // 0407 yields ERR_ALERT_080007 each time, the first pass stores it, the second matches
            // and the check returns DS_CONTINUE. A changed answer is stored and starts the
            // comparison again.
            if (!bSame) {
                std::memcpy(sPrev, s, 3);
                dwPrevState = dwErrState;
                bRepeated = true;
                continue;
            }
        }
        return bResume ? resumeEnd() : EndCheckDeviceStatus(dwReturn);
    }
}

// Fetches one alert record, builds the error number E from it, filters the numbers that need no
// report, and gives the rest to the owner. The filters depend on their order: some compare the raw
// number, others the number after the model-specific conversion.
DWORD CKalCmd::CheckDeviceAlert(WORD wCmd, DWORD& dwErrState, bool bShowDlg, bool bSilent, bool bReportMinor,
                                bool bRelink)
{
    if (!m_pLink) return DS_NO_LINK;
    Log(LOG_SUMMARY, "==>In CheckDeviceAlert()\n");
    BYTE byRet = DoCommand0(wCmd, true);
    if (byRet != LINK_READ_OK && bRelink) {
        // A printer that did not come back leaves the failure in dwErrState, as a failed retry
        // does: the caller never reads what it passed in.
        if (!WaitRelinkUsb(true, 0)) {
            dwErrState = byRet;
            return DS_FAILED;
        }
        byRet = DoCommand0(wCmd, true);
    }
    if (byRet != LINK_READ_OK) {
        dwErrState = byRet;
        ShowErrorMsg(byRet, bShowDlg && !bSilent, "In CheckDeviceAlert(1)");
        return DS_FAILED;
    }
    const BYTE* p = nullptr;
    DWORD n = 0;
    GetResponseData(&p, &n);
    // An empty record fails without an error number and without calling the owner.
    if (!p || n == 0) {
        dwErrState = ERR_NONE;
        return DS_FAILED;
    }
    // A first byte of 0 means that the record holds no alert.
    if (p[0] == 0) {
        dwErrState = ERR_NONE;
        return DS_CONTINUE;
    }
    // A record cut short reads its missing state bytes as 0.
    auto at = [&](DWORD i) -> BYTE { return i < n ? p[i] : 0; };
    // Bytes 1 to 3 form the number, high byte first: 05 00 FE gives 0x0500FE.
    DWORD E = DWORD(at(1)) << 16 | DWORD(at(2)) << 8 | at(3);
    const DWORD dwModel = m_pLink->m_dwModelSN;

    // Not reported to the owner, but the number stays in dwErrState because CheckDeviceStatus
    // tests for it after alert 040A.
    if (E == ERR_ALERT_080007 || E == ERR_ALERT_080207) {
        dwErrState = E;
        return DS_CONTINUE;
    }
    const bool bIgnore05FE =
        m_bUpdater ? IsModelIn(kUpdaterIgnore05FEModels, dwModel) : IsModelIn(kIgnore05FEModels, dwModel);
    // This has to come before the conversion below, which can replace the raw number these alerts
    // are recognised by.
    if (bIgnore05FE && (E == ERR_ALERT_0500FE || E == ERR_ALERT_0501FE)) {
        dwErrState = ERR_NONE;
        return DS_CONTINUE;
    }
    // Answered as choice 1 without asking the owner; CheckDeviceStatus then sends the command to
    // carry on.
    if (wCmd == CMD_ALERT_0407 && E == ERR_ALERT_0301FE) {
        dwErrState = E;
        return DS_SELECT_1;
    }
    if (m_bUpdater ? IsModelIn(kUpdaterHexNumberModels, dwModel) : IsModelIn(kHexNumberModels, dwModel)) {
        // The digits occupy bytes 5 to 8, hence at least 9 bytes. The text "8008" gives 0x80 and
        // 0x08, so E becomes 0x8008. If the digits do not parse or are all zero, the number from
        // bytes 1 to 3 stands.
        if (n >= 9) {
            BYTE num[2];
            if (ParseHexText(p + 5, 4, num, 2) == 2 && (num[0] || num[1])) E = DWORD(num[0]) << 8 | num[1];
        }
    } else if (wCmd == CMD_ALERT_0403) {
        // Keeps bit 15 and the low byte: 0x010208 becomes 0x0008, and 0x018008 becomes 0x8008.
        E &= 0x80FF;
    }
    // The text from byte 5 decides whether this is a print failure. M, C or O is enough, Y or K
    // leaves the number as it is, and other letters need the full text "Print fail". That text is
    // 10 characters long, so the record must have 5 + 10 = 15 bytes before EqualNoCase may read
    // it.
    if (E == ERR_ALERT_080103) {
        const int letter = std::toupper(at(5));
        if (letter == 'M' || letter == 'C' || letter == 'O') {
            E = ERR_PRINT_FAIL;
        } else if (letter != 'Y' && letter != 'K' && at(4) == 10 && n >= 15 && EqualNoCase(p + 5, "Print fail", 10)) {
            E = ERR_PRINT_FAIL;
        }
    }
    if (E == ERR_ALERT_8007) return DS_CONTINUE;
    // Tested after the conversion, since the hexadecimal digits or the mask may be what produces
    // these numbers.
    if (!bReportMinor && (E == ERR_MINOR_8 || E == ERR_MINOR_8001 || E == ERR_MINOR_8008)) {
        dwErrState = ERR_NONE;
        return DS_CONTINUE;
    }
    // Must stay ahead of ShowErrorMsg, which clears bJustRelinkUsbOk.
    if (E == ERR_ALERT_030000 && bJustRelinkUsbOk) E = ERR_ALERT_030000_RELINKED;

    const int nSelection = ShowErrorMsg(E, bShowDlg, "In CheckDeviceAlert(2)");
    // Stored before MapSelection runs, so that a choice to continue can clear it again.
    dwErrState = E;
    Log(LOG_SUMMARY, "==>End CheckDeviceAlert(), dwErrState = 0x%08X, nSelection = %d,\n\n", dwErrState, nSelection);
    return MapSelection(nSelection, dwErrState);
}

// The Spc form of the check: one status command, with one relink and retry on failure that does
// not depend on the caller's bRelink. Its result goes back without the cancel or carry-on commands
// of the standard path.
DWORD CKalCmd::CheckDeviceStatusSpc(DWORD& dwErrState, bool bShowDlg, bool bSilent)
{
    if (!m_pLink) return DS_NO_LINK;
    const bool bShow = bShowDlg && !bSilent;
    auto fail = [&](BYTE byRet) {
        dwErrState = byRet;
        ShowErrorMsg(byRet, bShow, "In CheckDeviceStatusSpc");
        Log(LOG_SUMMARY, "==>End CheckDeviceStatusSpc(), dwReturn = %d,\n\n", int(DS_FAILED));
        return DS_FAILED;
    };
    BYTE byRet = DoCommandSpc(SPC_STATUS, nullptr, 0);
    if (byRet != LINK_READ_OK) {
        if (!WaitRelinkUsb(true, 0)) return fail(byRet);
        byRet = DoCommandSpc(SPC_STATUS, nullptr, 0);
        if (byRet != LINK_READ_OK) return fail(byRet);
    }
    // The error number is in header bytes 2 and 3, high byte first: 0x12 and 0x34 give 0x1234.
    dwErrState = DWORD(m_byRspHeader[2]) << 8 | m_byRspHeader[3];
    Log(LOG_SUMMARY, "==>CheckDeviceStatusSpc():: return = 0x%02X, dwErrState = 0x%04X,\n\n", byRet, dwErrState);
    if (dwErrState == ERR_NONE) return DS_CONTINUE;
    return MapSelection(ShowErrorMsg(dwErrState, bShowDlg, "In CheckDeviceStatusSpc()"), dwErrState);
}

// Asks an Spc printer for its status and judges whether it is busy. A printer that cannot be
// asked, even after a relink, counts as not busy, which ends the loop in WaitBusy.
bool CKalCmd::IsBusySpc(bool bShowDlg)
{
    if (!m_pLink) return false;
    BYTE byRet = DoCommandSpc(SPC_STATUS, nullptr, 0);
    if (byRet != LINK_READ_OK) {
        if (!WaitRelinkUsb(true, 0)) return false;
        byRet = DoCommandSpc(SPC_STATUS, nullptr, 0);
        if (byRet != LINK_READ_OK) {
            ShowErrorMsg(byRet, bShowDlg, "In IsBusySpc");
            return false;
        }
    }
    const bool m71 = m_pLink->m_dwModelSN == 71;
    // Bytes beyond what was received read as 0, so a short payload cannot make a bank look
    // occupied through data left from an earlier reply.
    auto payload = [&](DWORD i) -> BYTE { return i < m_dwRecvRtrn ? m_RspBuf[i] : 0; };
    const BYTE byStatus1 = m_byRspHeader[1], byStatus2 = m_byRspHeader[7];
    const BYTE byBank1 = payload(m71 ? 35 : 32), byBank2 = payload(m71 ? 43 : 39);
    Log(LOG_SUMMARY,
        "In IsBusySpc, return 0x%02X, byStatus1 = 0x%02X, byStatus2 = 0x%02X, byBank1Status = 0x%02X, byBank2Status = 0x%02X,\n",
        byRet, byStatus1, byStatus2, byBank1, byBank2);
    // The banks count as busy just when both are nonzero; with 0x01 and 0x00 and neither header
    // status matching, the printer is not busy.
    return byStatus1 == 0x21 || (byStatus2 >= 0x31 && byStatus2 <= 0x37) || (byBank1 && byBank2);
}

// Polls until the printer is no longer busy. Returns 1 when the wait is over or there is no link,
// 0 when the owner cancelled or the limit passed, and the link's code when the standard or Wi-Fi
// status cannot be read. Spc models ignore bStopOnError and bStrictMask.
BYTE CKalCmd::WaitBusy(DWORD dwInterval, bool bStopOnError, bool bStrictMask)
{
    if (!m_pLink) return 1;
    Log(LOG_SUMMARY, "==>In WaitBusy()\n");
    auto& clock = m_pLink->Clock();
    const uint64_t start = clock.NowMs();
    const auto overLimit = [&] {
        // A limit of 0 means no limit. With a limit of 1000 and an interval of 250, and ignoring
        // the time of the exchanges, the polls fall at 0, 250, 500, 750 and 1000 ms, and the last
        // one gives up if the printer is still busy.
        if (m_dwBusyWaitLimitMs == 0 || clock.NowMs() - start < m_dwBusyWaitLimitMs) return false;
        Log(LOG_SUMMARY, "WaitBusy(), the printer is still busy after %u ms: no longer waiting,\n",
            unsigned(m_dwBusyWaitLimitMs));
        return true;
    };
    if (IsSpc()) {
        while (IsBusySpc(false)) {
            // The owner's cancel ends the wait here too: an Spc printer that stays busy would
            // otherwise hold its caller for ever.
            if (m_lpbCancelJob && *m_lpbCancelJob) return 0;
            if (overLimit()) return 0;
            clock.SleepMs(dwInterval);
        }
        return 1;
    }
    for (;;) {
        BYTE s[3] = {0, 0, 0};
        if (m_bWifi && m_pWifiCmd) {
            const BYTE byRet = m_pWifiCmd->DoWiFiCmd(WIFI_GET_STATUS);
            if (byRet != LINK_READ_OK) return byRet;
            m_pWifiCmd->FirstItemData(s, 3);
        } else {
            const BYTE byRet = DoCommand0(RDS_RSS, true);
            if (byRet != LINK_READ_OK) return byRet;
            StatusBytes(*this, s);
        }
        // The state is judged before the cancel flag and the limit, so a printer that has just
        // become ready gives 1 even if the job was cancelled or the time is up.
        if (BusyWaitDone(s, bStopOnError, bStrictMask)) return 1;
        if (m_lpbCancelJob && *m_lpbCancelJob) return 0;
        if (overLimit()) return 0;
        clock.SleepMs(dwInterval);
    }
}

} // namespace vumo::link
