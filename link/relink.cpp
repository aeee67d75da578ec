// Link recovery: close and reopen the link until the printer answers again, the owner
// cancels, or the time limit passes. All pauses and the elapsed time come from the link's clock.
#include "link/kal_cmd.h"

namespace vumo::link {

bool CKalCmd::WaitRelinkUsb(bool bProbe, DWORD dwTimeLimitSec)
{
    if (!m_pLink) return true;
    auto& clock = m_pLink->Clock();
    bJustRelinkUsbOk = 0;
    m_bInRelink = 1;

    const DWORD T =
        dwTimeLimitSec ? dwTimeLimitSec : m_dwRelinkFactorB * (m_wRelinkFactorA ? m_wRelinkFactorA : 4u) + 60u;
    const bool bTcp = m_pLink->m_bUseTcpip != 0;
    const char* szKind = m_bWifi ? "WiFi" : bTcp ? "NET" : "USB";
    LogWallTime(LOG_SUMMARY, "@@@@@@@@@@ Begin to try to relink %s [%04d/%02d/%02d], [%02d:%02d:%02d] @@@@@@@@@@\n",
                szKind);
    Log(LOG_SUMMARY, "CKalCmd::WaitRelinkUsb(), dwPageNeedTime = %d, dwSleepCount = %d, dwRetryCount = %d,\n", int(T),
        0, 0);

    auto event = [&](DWORD dwEvent, DWORD dwCode) {
        if (m_pfnDeviceEvent) m_pfnDeviceEvent(m_DeviceEventUser, dwEvent, dwCode);
    };
    auto cancelled = [&] { return m_lpbCancelJob && *m_lpbCancelJob; };

    if (!bTcp) {
        event(DEV_EVENT_RELINK_PROGRESS, 1);
        clock.SleepMs(10000);
    }

    bool bCancelled = false, bGaveUp = false;
    for (;;) {
        const uint64_t start = clock.NowMs();
        DWORD E = 0, N = 0;
        bCancelled = bGaveUp = false;
        while (E <= T) {
            ++N;
            event(DEV_EVENT_RELINK_PROGRESS, N);
            if (cancelled()) {
                bCancelled = true;
                break;
            }
            if (bTcp) {
                m_pLink->CloseUsb();
                clock.SleepMs(1000);
                E += 1;
            } else {
                clock.SleepMs(2000);
                E += 2;
            }
            bool bOk = m_pLink->ReOpenUsb() == OPEN_OK;
            if (bOk) {
                clock.SleepMs(300);
                if (m_bWifi && m_bWifiAuthPending) AuthenticateWifi();
                if (bProbe) {
                    const BYTE byRet = IsSpc() ? DoCommandSpc(SPC_STATUS, nullptr, 0) : DoCommand0(RDS_RSS, true);
                    bOk = byRet == LINK_READ_OK;
                }
            }
            LogWallTimeN(
                LOG_SUMMARY,
                "@@@@@@@@@@ after ReOpenUsb, dwRetryCount = %d, [%04d/%02d/%02d], [%02d:%02d:%02d] @@@@@@@@@@\n\n", N);
            if ((clock.NowMs() - start) / 1000 > T) E = T + 1;
            if (bOk) break;
        }

        if (m_lpbCancelJob && !*m_lpbCancelJob) event(DEV_EVENT_RELINK_PROGRESS, 0);
        if (m_lpbRelinked) *m_lpbRelinked = 1;
        if (E > T) {
            // The time limit counts even when the last attempt succeeded.
            if (m_lpbCancelJob) *m_lpbCancelJob = 1;
            bGaveUp = true;
        }
        event(DEV_EVENT_RELINK_END, N);
        if (bGaveUp && !bCancelled) {
            if (ShowErrorMsg(RELINK_GAVE_UP, true, "In WaitRelinkUsb()") == SEL_1) {
                if (m_lpbCancelJob) *m_lpbCancelJob = 0;
                continue;
            }
            if (m_lpbCancelJob) *m_lpbCancelJob = 1;
        }
        break;
    }
    m_bInRelink = 0;
    if (bCancelled || bGaveUp) return false;
    bJustRelinkUsbOk = 1;
    LogWallTime(LOG_SUMMARY, "@@@@@@@@@@ End of relink %s [%04d/%02d/%02d], [%02d:%02d:%02d] @@@@@@@@@@\n\n", szKind);
    return true;
}

} // namespace vumo::link
