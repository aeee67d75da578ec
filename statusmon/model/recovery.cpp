// The recovery actions of the error dialog: eject, cut and the OK button's recoveries.
#include "statusmon/model/recovery.h"
#include "errors/model_groups.h"
#include "errors/plain_error_text.h"
#include "link/cmd_codes.h"
#include "statusmon/model/flow_link.h"
#include <algorithm>
#include <initializer_list>

namespace vumo::statusmon {

using link::BYTE;
using link::DWORD;
using link::KAL_OK;

namespace {

// Status bits of RDS_RSS the sequences test.
constexpr BYTE S2_COVER_OPEN = 0x08;
constexpr BYTE S1_PAPER_JAM = 0x02;

// The current error of the cutting sequence before its first status read, and when the
// printer cannot be reached.
constexpr DWORD CUT_ERR_UNKNOWN = 1;
constexpr DWORD CUT_ERR_NO_LINK = 26;

// Errors after which the printer is told to carry on (0x0301, 2) before the status read.
constexpr DWORD kCutResumeFirst[] = {0x00000100, 0x00050001, 0x00050101};
// Errors that do not forbid cutting (besides 0).
constexpr DWORD kCutAllowed[] = {0x00000200, 0x00000201, 0x00000202, 0x00000203, 0x00000204, 0x00080004,
                                 0x00080007, 0x00080103, 0x00080104, 0x00080200, 0x000804FE, 0x000806FE};

// Card alerts that mean the jam is still there. 0x0003000F is 0x00030000 read right after a
// relink: the same jam, seen once the printer answered again.
constexpr DWORD kCardJamAlerts[] = {0x00030000, 0x0003000F, 0x00030100, 0x00040000, 0x00040100,
                                    0x00050000, 0x00050100, 0x00060100, 0x00070100};

constexpr DWORD ERR_PLATEN_STUCK = 0x00030501;
constexpr DWORD ERR_PLATEN_CAM = 0x00030601;
constexpr DWORD kPlatenAlertsForTray[] = {0x00008008, 0x00000008};

// Models that send 0xE006 first on a stuck platen; 3, 10 and 12 send nothing first.
constexpr uint32_t kPlatenE006Models[] = {1, 2, 13, 15};
// Roll models whose OK may cut the paper.
constexpr uint32_t kCutModels[] = {35, 36, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68, 75};
// Codes for which the second choice cuts on those models.
constexpr DWORD kCutOnSecondChoice[] = {0x00000400, 0x00000401, 0x00000402, 0x00008000};
// Codes for which the cut option does nothing.
constexpr DWORD kNoCutCodes[] = {0x00030000, 0x0003000F};

constexpr int CUT_CHOICE_CUT = 1;
constexpr int SEL_SECOND = 1;
constexpr int SEL_SLAVE_CONTINUE = 3;
constexpr int kPlatenCamAttempts = 2;

constexpr uint32_t kWaitRetryCutMs = 1000;
constexpr uint32_t kWaitCommandMs = 2000;
constexpr uint32_t kWaitTrayMs = 5000;
constexpr uint32_t kWaitRestartMs = 10000;
constexpr uint32_t kCutPollMs = 1000;

template <size_t N> bool In(const DWORD (&list)[N], DWORD v)
{
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

std::string LoadText(const RecoveryServices& s, unsigned id)
{
    if (s.loadString) return s.loadString(id);
    errors::IdentityTranslator identity;
    return errors::TranslatedString(identity, id);
}

std::string Translate(const RecoveryServices& s, const std::string& english)
{
    return s.translate ? s.translate(english) : english;
}

// A sequence's link, prepared as the dialog prepares its links.
std::unique_ptr<CFlowLink> PrepareLink(const RecoveryContext& ctx, const RecoveryServices& s, const char* szPath)
{
    auto fl = std::make_unique<CFlowLink>(s.link, szPath, ctx.record, ctx.m_dwModelSN);
    fl->SetAlign64(ctx.m_dwModelSN < errors::kFirstModelAfterTableA);
    fl->EnableLog(ctx.m_szPortName);
    return fl;
}

// The cutting wait ends on an error or when the printer is no longer busy.
bool CutWaitOver(const BYTE s[3])
{
    return (s[2] & link::S2_MASK_0E) || (s[1] & link::S1_MASK_0A) || (s[0] & link::S0_MASK_64) ||
        !(s[0] & link::S0_BUSY_ANY);
}

// Reads the status for the eject; false (with its log line) when it did not come.
bool EjectStatus(CFlowLink& fl, const char* szWho, BYTE s[3])
{
    if (fl.Kal().DoCommand0(link::RDS_RSS, true) != KAL_OK) {
        fl.Log("%s, RDS_RSS return 0x20, force to go to Label_EndEjectPaper! \n", szWho);
        return false;
    }
    if (!fl.StatusBytes(s)) {
        // A reply of fewer than three bytes carries no usable status either.
        fl.Log("%s, RDS_RSS response null \n", szWho);
        return false;
    }
    fl.Log("%s, RDS_RSS response lpBuf = %02X %02X %02X,\n", szWho, s[0], s[1], s[2]);
    return true;
}

} // namespace

bool DoEjectPaper(const RecoveryContext& ctx, const RecoveryServices& services)
{
    auto fl = PrepareLink(ctx, services, "");
    if (!fl->OpenByPrinterName()) return true;

    fl->Banner(true, "eject paper");
    if (fl->IsTcp()) {
        fl->Log("CShowMsgDlg::DoEjectPaper(), before EDM_EP for tcpip\n");
        fl->PrepareNetworkChannel(true);
    }

    BYTE s[3] = {0, 0, 0};
    if (EjectStatus(*fl, "CShowMsgDlg::DoEjectPaper()", s)) {
        if (!(s[2] & S2_COVER_OPEN)) {
            fl->Log("CShowMsgDlg::DoEjectPaper(), cover is not open \n");
            return false;
        }
        fl->Log("CShowMsgDlg::DoEjectPaper(), cover is open \n");

        const auto eject = [&] { return fl->Kal().DoCommand1(link::EDM_EP, 0); };
        const BYTE byRet = eject();
        bool bGoOn = true;
        if (byRet != KAL_OK) {
            fl->Log("CShowMsgDlg::DoEjectPaper(), after EDM_EP return = %d \n", int(byRet));
            // Once the printer answers again, the eject is sent once more only when it cannot
            // have arrived, or the printer still holds the jam with its cover open and is not
            // busy ejecting.
            bGoOn = fl->RecoverCommand(byRet, link::EDM_EP, eject, [&] {
                BYTE st[3];
                return fl->Kal().DoCommand0(link::RDS_RSS, true) == KAL_OK && fl->StatusBytes(st) &&
                    !(st[0] & link::S0_BUSY_ANY) && (st[1] & S1_PAPER_JAM) && (st[2] & S2_COVER_OPEN);
            });
        }
        if (bGoOn) {
            fl->Log("CShowMsgDlg::DoEjectPaper(), before WaitBusy(),\n");
            fl->Clock().SleepMs(kWaitCommandMs);
            fl->WaitBusyBounded(kBusyWaitLimitMs, "CShowMsgDlg::DoEjectPaper()");
            if (EjectStatus(*fl, "CShowMsgDlg::DoEjectPaper(2)", s)) {
                if (s[1] & S1_PAPER_JAM) {
                    fl->Log("CShowMsgDlg::DoEjectPaper(2), paper is still jamed \n");
                    return false;
                }
                fl->Log("CShowMsgDlg::DoEjectPaper(2), paper jam has gone \n");
            }
        }
    }
    fl->Log("CShowMsgDlg::OnBtnNext(2), before CloseUsb,\n");
    fl->Close();
    fl->Banner(false, "eject paper");
    return true;
}

void DoCutPaper(const RecoveryContext& ctx, const RecoveryServices& services, IRecoveryUi& ui)
{
    auto fl = PrepareLink(ctx, services, ctx.m_szSymbolicLink.c_str());
    fl->Banner(true, "cutting paper");
    link::CKalCmd& kal = fl->Kal();

    DWORD dwErr = CUT_ERR_UNKNOWN;
    bool bCut = false;
    for (;;) {
        // A printer that cannot be reached, or whose status read (and its relink) fails,
        // is reported as unreachable: a failed read leaves no error state that could
        // be taken for "nothing forbids cutting".
        bool bReached = fl->Open() || fl->Relink();
        if (bReached && In(kCutResumeFirst, dwErr)) {
            bReached = fl->Command1(link::CMD_STOP_RESUME, link::STOP_RESUME_AFTER_ERROR);
            if (bReached) fl->PrepareNetworkChannel();
        }
        if (bReached) {
            const DWORD dwReturn = kal.CheckDeviceStatus(dwErr, false, true, true, false, false, true, true);
            bReached = !fl->StatusReadFailed(dwReturn, dwErr);
        }
        if (!bReached) dwErr = CUT_ERR_NO_LINK;
        if (dwErr == link::ERR_NONE || In(kCutAllowed, dwErr)) {
            // The printer is told to carry on before the cut; one that stops answering here
            // has not cut, and the person is told so as for a printer that does not answer.
            if (fl->Command1(link::CMD_STOP_RESUME, link::STOP_RESUME_AFTER_ERROR)) {
                bCut = true;
                break;
            }
            dwErr = CUT_ERR_NO_LINK;
        }
        std::string text;
        if (services.errorTexts) {
            errors::GetPlainErrorText(ctx.m_dwModelSN, dwErr, text, *services.errorTexts);
        } else {
            errors::IdentityTranslator identity;
            errors::GetPlainErrorText(ctx.m_dwModelSN, dwErr, text, identity);
        }
        text += "\n\n";
        text += LoadText(services, dwErr == CUT_ERR_NO_LINK ? IDS_CUT_UNREACHABLE : IDS_CUT_CLEAR_ERROR);
        fl->Close();
        if (!ui.ShowMessageBox(text, Translate(services, "Warning"), MsgButtons::OkCancel, MsgIcon::Warning)) break;
        fl->Clock().SleepMs(kWaitRetryCutMs);
    }

    if (bCut) {
        fl->PrepareNetworkChannel();
        fl->Clock().SleepMs(kWaitCommandMs);
        if (fl->Command0(link::CMD_CUT)) {
            fl->Clock().SleepMs(kWaitCommandMs);
            const uint64_t start = fl->Clock().NowMs();
            while (kal.DoCommand0(link::RDS_RSS, true) == KAL_OK) {
                BYTE s[3];
                if (fl->StatusBytes(s) && CutWaitOver(s)) break;
                if (fl->Clock().NowMs() - start >= kCutWaitLimitMs) {
                    fl->Log("CShowMsgDlg::CuttingPaper(), the printer is still busy after %u ms, stop waiting,\n",
                            unsigned(kCutWaitLimitMs));
                    break;
                }
                fl->Clock().SleepMs(kCutPollMs);
            }
        }
    }
    fl->Close();
    fl->Banner(false, "cutting paper");
}

OkOutcome HandleOk(RecoveryContext& ctx, const RecoveryServices& services, IRecoveryUi& ui)
{
    OkOutcome out;
    out.nSelection = ctx.nSelection;
    auto fl = PrepareLink(ctx, services, ctx.m_szSymbolicLink.c_str());
    const DWORD code = ctx.m_dwErrCode;

    if (ctx.m_nModelClass == errors::kModelClassCard) {
        if (ctx.m_bSlaveError && ctx.nSelection == SEL_SLAVE_CONTINUE) {
            ui.EnableOk(false);
            fl->Clock().SleepMs(kWaitCommandMs);
        } else if (ctx.m_bRecheckOnOk && ctx.nSelection != 0) {
            if (fl->Open()) {
                // An alert read that fails tells nothing of the jam: as with a link that
                // does not open, the dialog ends.
                DWORD dwAlert = 0;
                const DWORD dwReturn =
                    fl->Kal().CheckDeviceAlert(link::CMD_ALERT_0405, dwAlert, false, true, true, true);
                const bool bRead = !fl->StatusReadFailed(dwReturn, dwAlert);
                fl->Close();
                if (bRead && In(kCardJamAlerts, dwAlert)) {
                    out.action = OkAction::ShowAgain;
                    return out;
                }
            }
        }
    }

    bool bSpecial = false;
    if (errors::IsModelIn(errors::kPlatenCamModels, ctx.record.dwDevModelSN)) {
        if (code != ERR_PLATEN_STUCK && code != ERR_PLATEN_CAM) return out;
        bSpecial = true;
    } else {
        if (ctx.m_bRecoverOnSecond && ctx.nSelection == SEL_SECOND) {
            if (fl->Open()) {
                // A printer that does not come back ends the recovery here.
                if (!fl->Command1(link::CMD_STOP_RESUME, link::STOP_RESUME_RECOVER)) return out;
                fl->Clock().SleepMs(kWaitRestartMs);
                fl->Close();
            }
        }
        if (code == ERR_PLATEN_STUCK) {
            bSpecial = true;
        } else {
            fl.reset();
            if (errors::IsModelIn(kCutModels, ctx.m_dwModelSN)) {
                const bool bCut = (ctx.nSelection == SEL_SECOND && In(kCutOnSecondChoice, code)) ||
                    (ctx.nCutChoice == CUT_CHOICE_CUT && !In(kNoCutCodes, code));
                if (bCut) {
                    ui.EnableOk(false);
                    DoCutPaper(ctx, services, ui);
                }
            }
            return out;
        }
    }

    if (bSpecial) {
        fl->Open();
        link::CKalCmd& kal = fl->Kal();
        const uint32_t model = ctx.m_dwModelSN;
        if (code == ERR_PLATEN_STUCK && !errors::IsModelIn(errors::kRollModels, model)) {
            // Each command is sent once more after a relink; a printer that does not come
            // back ends the recovery without further commands.
            bool bReached = true;
            if (errors::IsModelIn(kPlatenE006Models, model))
                bReached = fl->Command0(link::CMD_RECOVER_E006);
            else if (!errors::IsModelIn(errors::kPlatenCamModels, model))
                bReached = fl->Command0(link::CMD_RECOVER_E007);
            if (bReached) {
                fl->Clock().SleepMs(kWaitCommandMs);
                if (fl->Command1(link::CMD_STOP_RESUME, link::STOP_RESUME_RECOVER)) fl->Clock().SleepMs(kWaitRestartMs);
            }
        } else if (code == ERR_PLATEN_CAM && errors::IsModelIn(errors::kPlatenCamModels, ctx.record.dwDevModelSN)) {
            bool bMessage = ctx.nSelection != 0;
            if (ctx.nSelection == 0) {
                ++ctx.m_nRetryCount;
                ui.EnableOk(false);
                DWORD dwAlert = 0;
                const DWORD dwAlertReturn =
                    kal.CheckDeviceAlert(link::CMD_ALERT_0403, dwAlert, false, true, true, true);
                // A printer that does not come back after a failed command is asked nothing
                // more; like a status read that fails, it leaves the fault in place.
                bool bReached = true;
                if (!fl->StatusReadFailed(dwAlertReturn, dwAlert) && In(kPlatenAlertsForTray, dwAlert)) {
                    bReached = fl->Command0(link::CMD_RECOVER_E013);
                    if (bReached) {
                        fl->Clock().SleepMs(kWaitCommandMs);
                        bReached = fl->Command1(link::CMD_STOP_RESUME, link::STOP_RESUME_RECOVER);
                    }
                    if (bReached) fl->Clock().SleepMs(kWaitTrayMs);
                }
                bool bStillFaulty = true;
                if (bReached) {
                    DWORD dwStatus = 0;
                    const DWORD dwReturn = fl->Bounded(kBusyWaitLimitMs, "CShowMsgDlg::OnOK()", [&] {
                        return kal.CheckDeviceStatus(dwStatus, false, true, true, true, true, true, true);
                    });
                    bStillFaulty = dwStatus == ERR_PLATEN_CAM || fl->StatusReadFailed(dwReturn, dwStatus);
                }
                if (bStillFaulty) {
                    if (ctx.m_nRetryCount < kPlatenCamAttempts) {
                        fl.reset();
                        out.action = OkAction::ShowAgainResetSteps;
                        return out;
                    }
                    bMessage = true;
                }
            }
            if (bMessage) {
                std::string text = LoadText(services, IDS_PLATEN_CAM_SERVICE);
                if (ctx.m_nRetryCount > 1) text = LoadText(services, IDS_PLATEN_CAM_STILL_FAILING) + "\n\n" + text;
                ui.ShowMessageBox(text, LoadText(services, IDS_PLATEN_CAM_TITLE), MsgButtons::Ok, MsgIcon::None);
                ctx.nSelection = 0;
                out.nSelection = 0;
            }
        }
    }
    fl.reset();
    return out;
}

} // namespace vumo::statusmon
