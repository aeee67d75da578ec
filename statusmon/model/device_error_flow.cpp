// The device error flow: record copy, printer facts, spooler pause and reset, the error
// dialog, the cancel of an older job and the result.
#include "statusmon/model/device_error_flow.h"
#include "errors/model_groups.h"
#include "link/cmd_codes.h"
#include "platform/osinfo.h"
#include "statusmon/model/flow_link.h"
#include "statusmon/model/status_messages.h"
#include <cstdio>

namespace vumo::statusmon {

namespace {

// The one code that makes the flow ask the printer for its ribbon letter, and then only for models
// other than M39 and M71.
constexpr uint32_t ERR_RIBBON_OUT = 0x00080103;
// Codes of the link's own failures: no job queue check for them.
constexpr uint32_t kLinkErrorFirst = 19;
// Both ends belong to the range: codes 19 and 97 skip the queue query, 18 and 98 do not.
constexpr uint32_t kLinkErrorLast = 97;
// Operating-system codes: Windows 98, and the last code of XP and the older systems.
constexpr int kOsCodeWin98 = 3;
constexpr int kOsCodeLastXp = 9;
// Acts only when this run found an older job on a card printer; in every other case a 2 goes back
// to the caller as it is.
constexpr int kSelectionCancelOldJob = 2;
constexpr int kSelectionAfterCancel = 1;
constexpr int kSelectionMax = 4;
constexpr uint32_t kWaitAfterCancelMs = 2000;

struct RibbonLetter {
    char letter;
    uint8_t type;
};
// Letters stand in upper case only, because RibbonTypeFromReply folds the reply's letter before it
// compares.
constexpr RibbonLetter kRibbonLetters[] = {{'C', 1}, {'M', 2}, {'Y', 4}, {'K', 8}, {'O', 128}};
// Counted from zero, so a reply needs at least 6 bytes to carry the letter.
constexpr size_t kRibbonLetterOffset = 5;

// Takes the ribbon type and the cancel option as they stand in the record, so any answer from the
// printer must be written there first.
errors::ErrorContext ContextOf(const DEVERRINFO& rec)
{
    errors::ErrorContext ctx;
    ctx.dwModelSN = rec.dwDevModelSN;
    ctx.nModelClass = errors::ModelClassOf(rec.dwDevModelSN);
    ctx.szPrinterName.assign(rec.szPrinterName, BoundedLength(rec.szPrinterName));
    ctx.byRibbonType = rec.byRibbonType;
    ctx.bNeedCancelOldJobOption = rec.bNeedCancelOldJobOption != 0;
    return ctx;
}

std::string AfterMsgDlgLine(const DEVERRINFO& rec, uint64_t cpWnd)
{
    char line[200];
    // Both window values are cut to their low 32 bits for the log: 0x100000001 prints as
    // 0x00000001. The values passed on elsewhere keep all 64 bits.
    std::snprintf(line, sizeof line,
                  "ShowDeviceError, after MsgDlg(), bShowDlg = %d, dwErrCode = 0x%08X, lpDevErrInfo->hwndApp = "
                  "0x%08X, cpWnd = 0x%08X, bJustRelinkUsbOk = %d,\n",
                  rec.bShowDlg, rec.dwErrCode, unsigned(rec.hwndApp), unsigned(cpWnd), rec.bJustRelinkUsbOk);
    return line;
}

// The no-dialog composition of a prepared record.
void ComposeWithoutDialog(const DEVERRINFO& rec, errors::ITextTranslator& translator, std::string* message,
                          const errors::ErrorLogSink& log)
{
    errors::ErrorPresentation presentation;
    errors::GetErrorString(presentation, ContextOf(rec), rec.dwErrCode, false, translator, nullptr, log);
    if (log) log("ShowDeviceError, after MsgDlg.GetErrorString,\n");
    if (message) *message = presentation.m_strMessage;
}

// The flow's log: the caller's sink and the link log of the printer.
class FlowLog {
public:
    // Keeps references only, so the sink and the link must outlive it. ShowDeviceError declares
    // the link before the log, which makes the log go first.
    FlowLog(const errors::ErrorLogSink& sink, CFlowLink& link) : m_sink(sink), m_link(link) { }
    void operator()(const std::string& line) const
    {
        if (m_sink) m_sink(line);
        // The finished line travels as an argument of "%s", so a percent sign in it is not read as
        // a format.
        m_link.Log("%s", line.c_str());
    }
    template <typename... A> void Format(const char* szFormat, A... args) const
    {
        // A line longer than 255 characters is cut. Arguments go straight to snprintf, so pass
        // plain numbers or C strings, not std::string.
        char line[256];
        std::snprintf(line, sizeof line, szFormat, args...);
        (*this)(line);
    }

private:
    const errors::ErrorLogSink& m_sink;
    CFlowLink& m_link;
};

// The spooler steps; every failure is silent (the flow goes on).
class SpoolerSteps {
public:
    SpoolerSteps(platform::ISpooler& spooler, std::string printer) : m_spooler(spooler), m_printer(std::move(printer))
    {
    }
    // Opens the printer anew for each call and sets its status to 0 before pausing or resuming.
    // The flow calls it in pairs, pause before the dialog and resume after it.
    void SetStatusAnd(bool bPause, bool bResume)
    {
        uint32_t err = 0;
        auto p = m_spooler.Open(m_printer, true, err);
        if (!p) return;
        p->SetStatus(0);
        if (bPause) p->Pause();
        if (bResume) p->Resume();
    }
    void ResetJob(uint32_t dwJobId)
    {
        uint32_t err = 0;
        auto p = m_spooler.Open(m_printer, true, err);
        if (!p) return;
        p->SetStatus(0);
        platform::JobInfo1 job;
        // A job that cannot be read, for instance because it has left the queue, is not written
        // back.
        if (p->GetJob(dwJobId, job) != 0) return;
        // Only the status text and the status change; the other fields return to the spooler as
        // GetJob filled them.
        job.statusText.clear();
        job.status = 0;
        p->SetJob(dwJobId, job);
    }

private:
    platform::ISpooler& m_spooler;
    std::string m_printer;
};

// What the printer's job queue says of an older job (another job than the one that failed,
// queued and active).
constexpr int kOlderJobGone = 0;
constexpr int kOlderJobWaits = 1;
constexpr int kQueueUnread = -1;
int OlderJobWaits(CFlowLink& fl, const DEVERRINFO& rec)
{
    link::BYTE byFirst = 0;
    if (fl.Kal().QueryJobQueuedActive(rec.wFwJobId, &byFirst, true) != link::KAL_OK) return kQueueUnread;
    const link::BYTE* p = nullptr;
    link::DWORD n = 0;
    fl.Kal().GetResponseData(&p, &n);
    const JobQueue q = ReadJobQueue(p, n);
    if (q.jobs.size() < q.nAnnounced) return kQueueUnread; // a reply cut short tells nothing
    for (const QueuedJob& j : q.jobs)
        if (j.wJobId != rec.wFwJobId && j.byState == kJobQueuedActive) return kOlderJobWaits;
    return kOlderJobGone;
}

} // namespace

DEVERRINFO PrepareErrorRecord(const DEVERRINFO& state, uint32_t dwErrCode, bool bShowDlg, uint32_t msgType)
{
    DEVERRINFO copy = state;
    copy.dwErrCode = dwErrCode;
    copy.bShowDlg = bShowDlg ? 1 : 0;
    // The flag is only ever raised here: a 1 already in the job state survives for other message
    // types too.
    if (msgType == MSG_SHOW_ERROR_DLG_RELINK) copy.bJustRelinkUsbOk = 1;
    return copy;
}

// Uses neither the printer link nor the spooler, so the message relies on the ribbon type already
// in the state. The request is logged with bShowDlg 0 and no parent window.
int ShowDeviceErrorWithoutDialog(const DEVERRINFO& state, uint32_t dwErrCode, uint32_t msgType,
                                 errors::ITextTranslator& translator, std::string* message,
                                 const errors::ErrorLogSink& log)
{
    const DEVERRINFO rec = PrepareErrorRecord(state, dwErrCode, false, msgType);
    if (log) log(AfterMsgDlgLine(rec, 0));
    ComposeWithoutDialog(rec, translator, message, log);
    return 0;
}

JobQueue ReadJobQueue(const uint8_t* p, size_t n)
{
    JobQueue q;
    if (!p || n == 0) return q;
    q.nAnnounced = p[0];
    // A job is taken only when its 4 bytes lie wholly inside the reply. With a count of 3 and n =
    // 9, jobs 0 and 1 end at bytes 5 and 9 and are read, job 2 would need 13 and stops the loop;
    // nAnnounced stays 3. Id bytes 0x01 0x2C give 300.
    for (size_t k = 0; k < q.nAnnounced && 1 + 4 * k + 4 <= n; ++k)
        q.jobs.push_back({uint16_t(p[2 + 4 * k] << 8 | p[3 + 4 * k]), p[4 + 4 * k]});
    return q;
}

bool RibbonTypeFromReply(const uint8_t* p, size_t n, uint8_t& byRibbonType)
{
    if (!p || n <= kRibbonLetterOffset) return false;
    char c = char(p[kRibbonLetterOffset]);
    // Folds by ASCII range, independent of the locale: 'y' becomes 'Y' and gives type 4.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const RibbonLetter& r : kRibbonLetters)
        if (r.letter == c) {
            byRibbonType = r.type;
            return true;
        }
    return false;
}

int ShowDeviceError(const ErrorFlowInputs& in, uint32_t dwErrCode, bool bShowDlg, uint32_t msgType,
                    IErrorFlowHost& host, const ErrorFlowServices& services)
{
    static const DEVERRINFO kEmpty{};
    DEVERRINFO rec = PrepareErrorRecord(in.state ? *in.state : kEmpty, dwErrCode, bShowDlg, msgType);
    const uint32_t model = rec.dwDevModelSN;
    const std::string printer(rec.szPrinterName, BoundedLength(rec.szPrinterName));
    const std::string symbolicLink(rec.szSymbolicLink, BoundedLength(rec.szSymbolicLink));
    const bool bCard = errors::IsModelIn(errors::kCardModels, model);
    const int osCode = services.osVersionCode >= 0 ? services.osVersionCode : int(platform::CurrentOsVersionCode());

    CFlowLink fl(services.link, symbolicLink.c_str(), rec, model);
    fl.EnableLog(in.szPortName);
    const FlowLog log(services.log, fl);

    // The ribbon type of a ribbon error.
    if (dwErrCode == ERR_RIBBON_OUT && model != errors::kModelM39 && model != errors::kModelM71) {
        fl.SetAlign64(model < errors::kFirstModelAfterTableA);
        if (fl.Open()) {
            if (fl.Kal().DoCommand0(link::CMD_ALERT_040A, true) == link::KAL_OK) {
                const link::BYTE* p = nullptr;
                link::DWORD n = 0;
                fl.Kal().GetResponseData(&p, &n);
                RibbonTypeFromReply(p, n, rec.byRibbonType);
            }
            fl.Close();
        }
    }

    uint64_t cpWnd = 0;
    if (rec.hwndApp && bShowDlg && osCode > 0 && osCode <= kOsCodeLastXp && host.IsLiveWindow(rec.hwndApp))
        cpWnd = rec.hwndApp;
    log(AfterMsgDlgLine(rec, cpWnd));

    if (!bShowDlg) {
        errors::IdentityTranslator english;
        ComposeWithoutDialog(rec, services.translator ? *services.translator : english, nullptr, log);
        return 0;
    }

    // Card printers: does an older job wait in the printer?
    bool bNeedCancelOldJob = false;
    if (bCard) {
        fl.SetAlign64(false);
        if (fl.Open()) {
            if (dwErrCode < kLinkErrorFirst || dwErrCode > kLinkErrorLast) {
                link::BYTE byFirst = 0;
                const link::BYTE byRet = fl.Kal().QueryJobQueuedActive(rec.wFwJobId, &byFirst, true);
                if (byRet == link::KAL_OK) {
                    const link::BYTE* p = nullptr;
                    link::DWORD n = 0;
                    fl.Kal().GetResponseData(&p, &n);
                    const JobQueue q = ReadJobQueue(p, n);
                    log.Format("ShowDeviceError()::QueryJobQueuedActive, byRet = 0x%02X, job num = %d, status = "
                               "0x%02X, dwReadLen = %d,\n",
                               unsigned(byRet), int(q.nAnnounced), unsigned(q.jobs.empty() ? 0 : q.jobs[0].byState),
                               int(n));
                    for (const QueuedJob& j : q.jobs) {
                        log.Format("ShowDeviceError()::wJobId = %d, lpDevErrInfo->wFwJobId = %d,\n", int(j.wJobId),
                                   int(rec.wFwJobId));
                        if (j.wJobId != rec.wFwJobId && j.byState == kJobQueuedActive) bNeedCancelOldJob = true;
                    }
                    rec.bNeedCancelOldJobOption = bNeedCancelOldJob ? 1 : 0;
                }
            }
            fl.Close();
        }
    }

    platform::ISpooler& spooler = services.spooler ? *services.spooler : platform::SystemSpooler();
    SpoolerSteps spl(spooler, printer);
    const bool bPause = !printer.empty() && rec.byMsgMode != 0;
    if (bPause) {
        log("ShowDeviceError, before SetPrinterStatus,\n");
        spl.SetStatusAnd(true, false);
        log("ShowDeviceError, after SetPrinterStatus,\n");
    }

    ErrorDialogArgs args;
    args.dwModelSN = model;
    args.szIniFile = in.szIniFile;
    args.szModelExt = in.szModelExt;
    args.record = rec;
    args.szSymbolicLink = symbolicLink;
    args.szPortName = in.szPortName;
    args.hwndParent = cpWnd;
    log("ShowDeviceError, before MsgDlg.DoModal();\n");
    host.ShowTopmostMinimised();
    int nResult = host.RunErrorDialog(args);
    if (nResult < 0 || nResult > kSelectionMax) nResult = 0;

    if (bPause) spl.SetStatusAnd(false, true);
    if (!printer.empty() && osCode != kOsCodeWin98) spl.ResetJob(rec.dwSplJobId);
    log.Format("ShowDeviceError, after GetUserSelection(), nSelection = %d,\n", nResult);

    // Card printers: the user chose to cancel the older job. The cancel goes out once more only
    // when it cannot have reached the printer or the printer's queue still holds the job; the
    // queue read again afterwards confirms it, else the person is told.
    if (bCard && bNeedCancelOldJob && nResult == kSelectionCancelOldJob) {
        fl.SetAlign64(false);
        bool bConfirmed = false;
        if (fl.Open()) {
            const bool bReached = fl.Command1(link::CMD_STOP_RESUME, link::STOP_RESUME_RECOVER,
                                              [&] { return OlderJobWaits(fl, rec) == kOlderJobWaits; });
            if (bReached) {
                fl.Clock().SleepMs(kWaitAfterCancelMs);
                fl.WaitBusyBounded(kCancelJobBusyLimitMs, "ShowDeviceError()");
                bConfirmed = OlderJobWaits(fl, rec) == kOlderJobGone;
            }
            fl.Close();
        }
        if (!bConfirmed) {
            log("ShowDeviceError, the printer did not confirm the cancel of the older job,\n");
            errors::IdentityTranslator english;
            errors::ITextTranslator* pTranslator = services.translator;
            if (!pTranslator) pTranslator = &english;
            errors::ITextTranslator& t = *pTranslator;
            host.ShowWarning(errors::TranslatedString(t, IDS_CANCEL_OLD_JOB_UNCONFIRMED),
                             errors::TranslatedText(t, "Warning"));
        }
        nResult = kSelectionAfterCancel;
    }
    return nResult;
}

} // namespace vumo::statusmon
