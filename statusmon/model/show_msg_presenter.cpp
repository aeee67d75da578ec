// The error dialog's decisions: opening, steps, choices, countdown, walkthroughs, OK.
#include "statusmon/model/show_msg_presenter.h"
#include "errors/model_groups.h"
#include "link/kal_cmd.h"
#include "platform/osinfo.h"
#include "resources/resource.h"
#include "statusmon/model/clean_reminder.h"
#include "statusmon/model/device_error_flow.h"
#include "statusmon/model/flow_link.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace vumo::statusmon {
namespace {

using link::BYTE;
using link::DWORD;

// Codes shown with the first choice hidden and the third pre-selected.
constexpr uint32_t kErrSystemResource = 0x11000008;
constexpr uint32_t kErrSystemResource2 = 0x1100000C;
constexpr int kChoiceThird = 2;
constexpr int kNoChoice = -1; // no radio button checked

// The queue check runs for device errors between these bounds (exclusive).
constexpr uint32_t kQueueCheckAbove = 0x80;
// Both system resource codes above lie past this bound, so they cause no queue check.
constexpr uint32_t kQueueCheckBelow = 0x11000000;

// Model with no help button.
constexpr uint32_t kModelNoHelp = 11;

// Models of the picture walkthrough, of the jam steps without check boxes, and of the cut
// offer when the printer holds no job.
constexpr uint32_t kPictureWalkthroughModels[] = {35, 36, 47, 48, 51, 54, 56, 63, 64, 67};
constexpr uint32_t kJamNoStepsModels[] = {49, 52, 53, 68, 75};
// Exactly the two lists above merged, and the same models as kCutModels in recovery.cpp. HandleOk
// ignores the cut option for a model outside that list, so an offer made to such a model would
// have no effect on OK.
constexpr uint32_t kCutOfferModels[] = {35, 36, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68, 75};
// Models whose walkthrough end mentions the cut when the printer holds no job.
constexpr uint32_t kCutNoteModels[] = {35, 48, 51};

bool In(std::initializer_list<uint32_t> list, uint32_t v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}

template <size_t N> bool In(const uint32_t (&list)[N], uint32_t v)
{
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// The jam codes that start a walkthrough: 0x500 to 0x504, 0x30000, 0x3000F, 0x30200 and
// 0x30300 to 0x30A00 in steps of 0x100.
bool IsWalkthroughJam(uint32_t code)
{
    if (code >= 0x00000500 && code <= 0x00000504) return true;
    if (In({0x00030000, 0x0003000F, 0x00030200}, code)) return true;
    // The low byte has to be zero: 0x00030500 starts a walkthrough, while 0x00030501, the stuck
    // platen code of recovery.cpp, does not.
    return code >= 0x00030300 && code <= 0x00030A00 && (code & 0xFFu) == 0;
}

// The codes of the firmware check: 0x500 to 0x511, 0x600, 0x301.
bool IsFirmwareCheckCode(uint32_t code)
{
    return (code >= 0x00000500 && code <= 0x00000511) || code == 0x00000600 || code == 0x00000301;
}

template <size_t N> std::string Field(const char (&field)[N])
{
    return std::string(field, BoundedLength(field));
}

// Declared ahead of its definition to carry the format attribute, which lets GCC and Clang check
// the arguments against the format string.
std::string Printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Printf(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    // Output beyond 511 characters is cut; the buffer stays terminated.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// The link of the dialog's checks: the command padding of the early models, the log on
// when the printer's "WriteLog" asks for it; opened by the record's printer name, a
// network link of a WiFi-channel model switched to that channel.
void PrepareCheckLink(CFlowLink& lk, const ShowMsgInputs& in)
{
    lk.SetAlign64(in.dwModelSN < errors::kFirstModelAfterTableA);
    lk.EnableLog(in.szPortName);
}

bool OpenCheckLink(CFlowLink& lk, const ShowMsgInputs& in)
{
    if (!lk.OpenByPrinterName()) return false;
    if (link::IsModelIn(link::kWifiChannelModels, in.dwModelSN)) lk.PrepareNetworkChannel(true);
    return true;
}

} // namespace

// ---- pieces --------------------------------------------------------------------------------

bool FirmwareSupportsEject(uint32_t dwModelSN, const std::string& version)
{
    // Models other than these two have no required version and are answered with false.
    const char* need = dwModelSN == kEjectFwModelA ? kEjectFwVersionA
        : dwModelSN == kEjectFwModelB              ? kEjectFwVersionB
                                                   : nullptr;
    if (!need) return false;
    // Both sides are compared as four raw bytes, so the order is that of character codes. The zero
    // fill makes a short version sort low: "1.0" becomes '1', '.', '0', 0 and is less than "1.00".
    // An empty version is four zero bytes.
    unsigned char have[4] = {};
    std::memcpy(have, version.data(), std::min<size_t>(version.size(), sizeof have));
    return std::memcmp(have, need, sizeof have) >= 0;
}

std::string HelpArgument(const std::string& driverDirectory, const std::string& languageCode,
                         const std::string& modelExt, uint32_t dwModelSN)
{
    // The extension becomes part of a file name inside a quoted argument. A separator or ".."
    // could lead out of the driver directory, and a quote would end the argument early. The empty
    // result makes OnHelp open nothing.
    if (modelExt.find_first_of("/\\\"") != std::string::npos || modelExt.find("..") != std::string::npos) return {};
    const char* topic =
        errors::IsModelIn(errors::kPlatenCamModels, dwModelSN) ? kHelpTopicPlatenCam : kHelpTopicDefault;
    // The quotes enclose path and topic together, so a directory with spaces still arrives as one
    // argument.
    return "\"" + platform::JoinPath(driverDirectory, "vm" + languageCode + modelExt) + topic + "\"";
}

// Kinds 1 and 2 each choose a page, in which "cht" and "chs" have paths of their own and other
// language codes get the English one. Another kind yields the bare host.
std::string SupportLinkUrl(int nLinkKind, const std::string& languageCode)
{
    const bool tw = languageCode == "cht", cn = languageCode == "chs";
    const char* path = nullptr;
    if (nLinkKind == 1)
        path = tw ? "/tw/Support/Wtbuy_TW.asp" : cn ? "/cn/Support/Wtbuy_TW.asp" : "/english/Support/Wtbuy_Global.asp";
    else if (nLinkKind == 2)
        path = tw ? "/tw/Support/FAQ_index.asp" : cn ? "/cn/Support/index.asp" : "/english/Support/FAQ_index.asp";
    return path ? std::string(kSupportSiteHost) + path : std::string(kSupportSiteHost);
}

std::string WalkthroughPictureFile(int step)
{
    // The empty name tells LoadPicture that the step has no picture; step 1 gives "FAPjam1.bmp".
    if (step < 1 || step > kPictureStepsWithPicture) return {};
    return "FAPjam" + std::to_string(step) + ".bmp";
}

bool StartsPictureWalkthrough(uint32_t dwModelSN, uint32_t dwErrCode)
{
    return IsWalkthroughJam(dwErrCode) && In(kPictureWalkthroughModels, dwModelSN);
}

// ---- the presenter ---------------------------------------------------------------------------

CShowMsgPresenter::CShowMsgPresenter(IShowMsgView& view, IShowMsgActions& actions, errors::ITextTranslator& translator,
                                     ShowMsgInputs inputs, ShowMsgEnvironment env)
    : m_view(view),
      m_actions(actions),
      m_translator(translator),
      m_in(std::move(inputs)),
      m_env(std::move(env)),
      m_dwErrCode(m_in.record.dwErrCode),
      m_nModelClass(errors::ModelClassOf(m_in.dwModelSN))
{
    // The dialog's own lines go to the printer's link log, as its links' lines do.
    if (!m_in.szPortName.empty()) {
        // This link object is never opened here. It exists for its log, so it needs no device
        // path.
        m_logLink = std::make_unique<CFlowLink>(m_env.linkServices, "", m_in.record, m_in.dwModelSN);
        m_logLink->EnableLog(m_in.szPortName);
    }
}

// Defined here, where CFlowLink is a complete type, as destroying m_logLink through its smart
// pointer requires.
CShowMsgPresenter::~CShowMsgPresenter() = default;

std::string CShowMsgPresenter::Text(unsigned id) const
{
    return errors::TranslatedString(m_translator, id);
}

void CShowMsgPresenter::Log(const std::string& line) const
{
    if (m_env.log) m_env.log(line);
    // The line goes in as an argument, not as the format, so a percent sign in a printer or file
    // name is written as it stands.
    if (m_logLink) m_logLink->Log("%s", line.c_str());
}

void CShowMsgPresenter::OnInitDialog()
{
    m_bFwEjectOk = FirmwareCheck();

    errors::ErrorContext ctx;
    ctx.dwModelSN = m_in.dwModelSN;
    ctx.nModelClass = m_nModelClass;
    ctx.szPrinterName = Field(m_in.record.szPrinterName);
    ctx.byRibbonType = m_in.record.byRibbonType;
    ctx.bNeedCancelOldJobOption = m_in.record.bNeedCancelOldJobOption != 0;
    ctx.bFwEjectOk = m_bFwEjectOk;
    ctx.bWin2000OrLater = m_env.bWin2000OrLater;
    m_state.nSelection = nSelection;
    errors::GetErrorString(m_state, ctx, m_dwErrCode, true, m_translator, nullptr,
                           [this](const std::string& line) { Log(line); });
    nSelection = m_state.nSelection;

    m_view.SetItemText(IDC_MSG_HEADER, Field(m_in.record.szPrinterName) + " :: " + Field(m_in.record.szPortName));
    m_view.SetItemText(IDC_MSG_TEXT, m_state.m_strMessage);
    if (!m_state.m_strChoice1.empty()) m_view.SetItemText(IDC_MSG_LABEL1, m_state.m_strChoice1);
    if (!m_state.m_strChoice2.empty()) {
        m_view.SetItemText(IDC_MSG_CHOICE2, m_state.m_strChoice2);
        m_view.SetItemText(IDC_MSG_CHOICE_SLAVE, m_state.m_strChoice2);
    }
    if (!m_state.m_strChoice3.empty()) m_view.SetItemText(IDC_MSG_LABEL3, m_state.m_strChoice3);

    ApplySteps();
    ApplyChoices();
    if (m_dwErrCode == kErrSystemResource || m_dwErrCode == kErrSystemResource2) {
        m_view.ShowItem(IDC_MSG_CHOICE1, false);
        m_view.ShowItem(IDC_MSG_LABEL1, false);
        if (!m_in.record.bNeedCancelOldJobOption) {
            nSelection = kChoiceThird;
        } else if (m_state.m_nSelectNum >= 3) {
            // An older job waits in the printer: its cancel is the third choice, and the person
            // makes the choice (both that are shown cancel a job); OK waits for it.
            nSelection = kNoChoice;
            m_bChoiceRequired = true;
        }
        // Without a visible choice nothing cancels the older job: the first choice stays.
    }
    ApplyLink();

    m_view.CenterAndForeground();
    PushControls();
    ApplyMsgMode();
    JobQueueCheck();
    ApplyWalkthroughStart();

    m_view.SetItemText(IDC_MSG_PICTURE, Printf("[ %s = %08X ]", Text(IDS_MSG_CODE_LABEL).c_str(), m_dwErrCode));
    if (m_bChoiceRequired) EnableOkButton(false);
}

void CShowMsgPresenter::ApplySteps()
{
    const errors::ErrorPresentation& st = m_state;
    m_view.ShowItem(IDC_MSG_STEP1, st.m_bStep1);
    if (st.m_bStep1) m_view.SetItemText(IDC_MSG_STEP1, st.m_strStep1);
    m_view.ShowItem(IDC_MSG_STEP2, st.m_bStep2);
    // Steps 2 and 3 start disabled even when shown; OnStep enables each one after the box before
    // it has been ticked.
    m_view.EnableItem(IDC_MSG_STEP2, false);
    if (st.m_bStep2) m_view.SetItemText(IDC_MSG_STEP2, st.m_strStep2);
    m_view.ShowItem(IDC_MSG_STEP3, st.m_bStep3);
    m_view.EnableItem(IDC_MSG_STEP3, false);
    if (st.m_bStep3) m_view.SetItemText(IDC_MSG_STEP3, st.m_strStep3);
    // A single visible step is enough to lock OK, which OnStep releases after the last tick.
    if (st.m_bStep1 || st.m_bStep2 || st.m_bStep3) EnableOkButton(false);
    m_view.ShowItem(IDC_MSG_INFO, st.m_bShowInfoButton);
}

void CShowMsgPresenter::ApplyChoices()
{
    const bool slave = m_state.m_bSlaveError;
    auto hide = [this](std::initializer_list<int> ids) {
        for (int id : ids) m_view.ShowItem(id, false);
    };
    // The number of choices decides how many buttons stay visible. For a slave error the slave
    // button replaces the last of them: choice 1 and its label when there is one choice, choice 2
    // when there are two. Three or more leave the row as it is.
    switch (m_state.m_nSelectNum) {
    case 0: hide({IDC_MSG_CHOICE1, IDC_MSG_CHOICE2, IDC_MSG_CHOICE3, IDC_MSG_LABEL1, IDC_MSG_LABEL3}); break;
    case 1:
        hide({IDC_MSG_CHOICE2, IDC_MSG_CHOICE3, IDC_MSG_LABEL3});
        if (slave) {
            hide({IDC_MSG_CHOICE1, IDC_MSG_LABEL1});
            m_view.ShowItem(IDC_MSG_CHOICE_SLAVE, true);
        }
        break;
    case 2:
        hide({IDC_MSG_CHOICE3, IDC_MSG_LABEL3});
        if (slave) {
            hide({IDC_MSG_CHOICE2});
            m_view.ShowItem(IDC_MSG_CHOICE_SLAVE, true);
        }
        break;
    default: break;
    }
    if (m_state.m_bDisableFirstChoices) {
        m_view.EnableItem(IDC_MSG_CHOICE1, false);
        m_view.EnableItem(IDC_MSG_CHOICE2, false);
    }
}

void CShowMsgPresenter::ApplyLink()
{
    if (m_state.m_bShowLink) {
        m_view.SetLinkUrl(SupportLinkUrl(m_state.m_nLinkKind, m_env.languageCode));
    } else {
        m_view.ShowItem(IDC_MSG_LINK, false);
        m_view.ShowItem(IDC_MSG_HELP, false);
    }
    // Applies on top of the branch above: with a link shown, this model keeps the link but loses
    // the help button.
    if (m_in.dwModelSN == kModelNoHelp) m_view.ShowItem(IDC_MSG_HELP, false);
}

void CShowMsgPresenter::ApplyMsgMode()
{
    const uint8_t mode = m_in.record.byMsgMode;
    if (mode == 1) {
        // With a single choice there is nothing to decide, so the notice says at once what
        // EndCountdown would say, and no timer starts.
        if (m_state.m_nSelectNum == 1) {
            m_view.ShowItem(IDC_MSG_CHOICE2, false);
            m_view.ShowItem(IDC_MSG_CHOICE3, false);
            m_view.ShowItem(IDC_MSG_LABEL3, false);
            m_view.SetItemText(IDC_MSG_NOTICE, Text(IDS_MSG_FIRST_CHOICE_TAKEN));
            m_view.ShowItem(IDC_MSG_NOTICE, true);
        } else if (m_state.m_nSelectNum >= 2) {
            // Without any choice there is nothing to count down to.
            m_bCountdownRunning = true;
            // From here OnTimer counts m_nCountdown down. The running flag is already set, since a
            // tick without it is ignored.
            m_view.StartTimer(kCountdownTimerId, kCountdownPeriodMs);
            m_view.SetItemText(IDC_MSG_NOTICE, FormatOneInt(Text(IDS_MSG_COUNTDOWN), m_nCountdown));
            m_view.ShowItem(IDC_MSG_NOTICE, true);
            m_view.ShowItem(IDC_MSG_STOP_COUNTDOWN, true);
        }
    } else if (mode == 2 && m_state.m_nSelectNum < 3) {
        m_view.ShowItem(IDC_MSG_CHOICE_EXTRA, true);
    }
}

void CShowMsgPresenter::ApplyWalkthroughStart()
{
    const uint32_t model = m_in.dwModelSN;
    if (m_bFwEjectOk) {
        StartWalkthrough();
        return;
    }
    if (IsWalkthroughJam(m_dwErrCode)) {
        if (StartsPictureWalkthrough(model, m_dwErrCode)) {
            StartWalkthrough();
        } else if (In(kJamNoStepsModels, model)) {
            m_view.ShowItem(IDC_MSG_STEP1, false);
            m_view.ShowItem(IDC_MSG_STEP2, false);
            EnableOkButton(true);
        }
        return;
    }
    if (In(kCutOfferModels, model) && m_bQueueEmpty) {
        m_view.SetItemText(IDC_MSG_INSTRUCTION, "  " + Text(IDS_MSG_CUT_OFFER));
        m_view.ShowItem(IDC_MSG_INSTRUCTION, true);
        m_view.ShowItem(IDC_MSG_NO_CUT, true);
        m_view.ShowItem(IDC_MSG_CUT, true);
    }
}

void CShowMsgPresenter::StartWalkthrough()
{
    // OK stays hidden until ShowWalkthroughEnd brings it back, and OnOK refuses a hidden button.
    ShowOkButton(false);
    for (int id :
         {IDC_MSG_STEP1, IDC_MSG_STEP2, IDC_MSG_CHOICE1, IDC_MSG_CHOICE2, IDC_MSG_CHOICE_EXTRA, IDC_MSG_LABEL1})
        m_view.ShowItem(id, false);
    m_view.ShowItem(IDC_MSG_NEXT, true);
    m_view.ShowItem(IDC_MSG_INSTRUCTION, true);
    // Placement adds this height to the top edge of the pictures, so it is read before the first
    // step loads one.
    m_nFrameHeight = m_view.PictureFrameHeight();
    // Must be set before the call below, as OnBtnNext returns at once without it. That call shows
    // the first step without a press of Next.
    m_bWalkthrough = true;
    OnBtnNext();
}

// ---- printer checks --------------------------------------------------------------------------

bool CShowMsgPresenter::FirmwareCheck()
{
    // The tests on model and code come first, so the printer is contacted just for the two models
    // and the codes that matter.
    if (m_in.dwModelSN != kEjectFwModelA && m_in.dwModelSN != kEjectFwModelB) return false;
    if (!IsFirmwareCheckCode(m_dwErrCode)) return false;
    CFlowLink lk(m_env.linkServices, "", m_in.record, m_in.dwModelSN);
    PrepareCheckLink(lk, m_in);
    // From here on a failed open or version read answers false, and the dialog goes on without the
    // eject steps.
    if (!OpenCheckLink(lk, m_in)) return false;
    char szVersion[64] = {};
    const bool bRead = lk.Kal().GetFirmwareVersion(szVersion, sizeof szVersion) == link::LINK_READ_OK;
    lk.Close();
    return bRead && FirmwareSupportsEject(m_in.dwModelSN, szVersion);
}

void CShowMsgPresenter::JobQueueCheck()
{
    CFlowLink lk(m_env.linkServices, "", m_in.record, m_in.dwModelSN);
    PrepareCheckLink(lk, m_in);
    auto log = [&](const std::string& line) { Log(line); };
    log(Printf("CShowMsgDlg::OnInitDialog(), m_dwErrCode = %d, bJustRelinkUsbOk = %d, m_dwModelSN = %d,\n",
               int(m_dwErrCode), int(m_in.record.bJustRelinkUsbOk), int(m_in.dwModelSN)));
    if (!(m_dwErrCode > kQueueCheckAbove && m_dwErrCode < kQueueCheckBelow) || m_state.m_bRecoverOnSecond ||
        !m_in.record.bJustRelinkUsbOk)
        return;

    const bool bOpen = OpenCheckLink(lk, m_in);
    log(Printf("CShowMsgDlg::OnInitDialog(), OpenUsb = %d,\n", int(lk.LastOpenResult())));
    if (!bOpen) return;

    BYTE byFirst = 0;
    BYTE byRet = lk.Kal().QueryJobQueuedActive(m_in.record.wFwJobId, &byFirst, true);
    if (byRet != link::LINK_READ_OK) {
        if (!lk.Relink()) {
            lk.Close();
            return;
        }
        byRet = lk.Kal().QueryJobQueuedActive(m_in.record.wFwJobId, &byFirst, true);
    }
    const BYTE* p = nullptr;
    DWORD n = 0;
    if (byRet == link::LINK_READ_OK) lk.Kal().GetResponseData(&p, &n);
    const JobQueue queue = ReadJobQueue(p, n);
    log(Printf("CShowMsgDlg::OnInitDialog(), after QueryJobQueuedActive() = %d, lpRead = 0x%08X,\n", int(byRet),
               unsigned(reinterpret_cast<uintptr_t>(p))));
    // Only the printer's own whole answer of no job is an empty queue: a query that failed
    // (also one whose reply could not be whole) leaves the queue unknown, and no cut is offered.
    if (byRet == link::LINK_READ_OK && queue.nAnnounced == 0) m_bQueueEmpty = true;
    lk.Close();
}

// ---- handlers --------------------------------------------------------------------------------

void CShowMsgPresenter::OnStep(int id)
{
    // Only the next box in order counts, and only once it is ticked. A box clicked out of
    // turn (a disabled box can still be clicked by another program) keeps its state.
    const int expected = IDC_MSG_STEP1 + m_nStepsTicked;
    // Keeps the array index below within 0 to 2. The three step ids must be consecutive.
    if (id < IDC_MSG_STEP1 || id > IDC_MSG_STEP3) return;
    if (id != expected) {
        // Puts the tick back to what the order demands. With one step done, a click on step 3
        // leaves it unticked and a click on step 1 leaves it ticked.
        m_view.CheckItem(id, id < expected);
        return;
    }
    if (!m_view.IsItemChecked(id)) return;
    ++m_nStepsTicked;
    // Entry k says whether a box follows box k. With steps 1 and 2 shown, ticking step 1 enables
    // step 2; ticking step 2 finds m_bStep3 false and releases OK.
    const bool next[] = {m_state.m_bStep2, m_state.m_bStep3, false};
    // A finished step is locked, so it cannot be unticked after OK has been released.
    m_view.EnableItem(id, false);
    if (next[id - IDC_MSG_STEP1])
        m_view.EnableItem(id + 1, true);
    else
        EnableOkButton(true);
}

void CShowMsgPresenter::OnLabel(int id)
{
    if (id == IDC_MSG_LABEL1)
        nSelection = 0;
    else if (id == IDC_MSG_LABEL3)
        nSelection = 2;
    else
        return;
    PushChoices();
    ChoiceMade();
}

void CShowMsgPresenter::OnChoice(int id)
{
    if (id < IDC_MSG_CHOICE1 || id > IDC_MSG_CHOICE_EXTRA) return;
    nSelection = id - IDC_MSG_CHOICE1;
    ChoiceMade();
}

void CShowMsgPresenter::ChoiceMade()
{
    if (!m_bChoiceRequired) return;
    m_bChoiceRequired = false;
    EnableOkButton(true);
}

void CShowMsgPresenter::OnInfo()
{
    // The six paragraphs are consecutive string ids from IDS_MSG_INFO_FIRST on, so their order in
    // the table is the order in the message.
    auto t = [this](unsigned k) { return Text(IDS_MSG_INFO_FIRST + k); };
    m_view.ShowMessageBox(t(0) + "\n\n" + t(1) + "\n" + t(2) + "\n\n" + t(3) + "\n" + t(4) + "\n" + t(5),
                          Text(IDS_MSG_INFO_CAPTION), MsgButtons::Ok, MsgIcon::None);
}

void CShowMsgPresenter::OnHelp()
{
    const std::string argument =
        HelpArgument(m_env.driverDirectory, m_env.languageCode, m_in.szModelExt, m_in.dwModelSN);
    if (argument.empty()) {
        Log("CShowMsgDlg::OnHelp(), model extension not usable in a file name, no help,\n");
        return;
    }
    m_view.ShellOpen(platform::JoinPath(m_env.windowsDirectory, kHelpViewer), argument);
}

bool CShowMsgPresenter::OnTimer(unsigned id)
{
    if (id != kCountdownTimerId) return false;
    // A tick may already be queued when the countdown ends. It is taken as handled but must not
    // count or change the notice.
    if (!m_bCountdownRunning) return true;
    --m_nCountdown;
    m_view.SetItemText(IDC_MSG_NOTICE, FormatOneInt(Text(IDS_MSG_COUNTDOWN), m_nCountdown));
    if (m_nCountdown <= 0) EndCountdown();
    return true;
}

void CShowMsgPresenter::OnStopCountdown()
{
    if (m_bCountdownRunning) EndCountdown();
}

void CShowMsgPresenter::EndCountdown()
{
    m_bCountdownRunning = false;
    m_view.StopTimer(kCountdownTimerId);
    for (int id : {IDC_MSG_CHOICE2, IDC_MSG_CHOICE3, IDC_MSG_LABEL3, IDC_MSG_STOP_COUNTDOWN})
        m_view.ShowItem(id, false);
    nSelection = 0;
    PushChoices();
    ChoiceMade(); // the first choice is taken for the person
    m_view.SetItemText(IDC_MSG_NOTICE, Text(IDS_MSG_FIRST_CHOICE_TAKEN));
}

void CShowMsgPresenter::OnBtnNext()
{
    // While an eject or a cut runs, a further press must not advance the step or start a second
    // sequence on the printer.
    if (!m_bWalkthrough || m_bActionRunning) return;
    // Fetches the cut option picked on the last picture step before PictureStep acts on it.
    ReadControls();
    if (m_bFwEjectOk)
        EjectStep();
    else
        PictureStep();
}

void CShowMsgPresenter::PictureStep()
{
    // The counter passes through 1 to kPictureSteps, each with a text and perhaps a picture. One
    // more press moves it past the end, which runs the cut and shows the closing text; presses
    // after that stop here.
    if (m_nStepNo > kPictureSteps) return; // the walkthrough has ended
    ++m_nStepNo;
    if (m_nStepNo <= kPictureSteps) {
        m_view.SetItemText(IDC_MSG_INSTRUCTION, Text(IDS_MSG_PICTURE_STEP_BASE + unsigned(m_nStepNo)));
        if (m_nStepNo == kPictureSteps) {
            m_view.ShowItem(IDC_MSG_NO_CUT, true);
            m_view.ShowItem(IDC_MSG_CUT, true);
        }
        LoadPicture(m_nStepNo);
        return;
    }
    // Disabled rather than hidden, so they stay visible but locked during a cut;
    // ShowWalkthroughEnd settles their final state.
    for (int id : {IDC_MSG_NEXT, IDC_MSG_INSTRUCTION, IDC_MSG_NO_CUT, IDC_MSG_CUT}) m_view.EnableItem(id, false);
    std::string end = Text(IDS_MSG_JAM_CLEARED);
    if (m_bQueueEmpty && In(kCutNoteModels, m_in.dwModelSN)) end += "\n\n" + Text(IDS_MSG_CUT_NOTE);
    if (m_nCutChoice == 1) {
        // DoCutPaper can show message boxes, and these run a message loop of their own. The flag
        // makes Next, OK and Cancel refuse until the sequence has returned.
        m_bActionRunning = true;
        m_actions.CutPaper(*this);
        m_bActionRunning = false;
    }
    ShowWalkthroughEnd(end);
}

void CShowMsgPresenter::EjectStep()
{
    // Steps below kEjectStep only show instructions; reaching it sends the eject. The counter
    // stays there after success, so later presses do nothing.
    if (m_nStepNo >= kEjectStep) return; // ejected: the walkthrough has ended
    ++m_nStepNo;
    if (m_nStepNo < kEjectStep) {
        std::string text = Text(IDS_MSG_EJECT_STEP_BASE + unsigned(m_nStepNo));
        if (m_nStepNo == 1) text = Text(IDS_MSG_EJECT_INTRO) + "\n\n" + text;
        m_view.SetItemText(IDC_MSG_INSTRUCTION, text);
        return;
    }
    m_view.SetItemText(IDC_MSG_INSTRUCTION, Text(IDS_MSG_EJECTING));
    m_view.EnableItem(IDC_MSG_NEXT, false);
    m_bActionRunning = true;
    const bool bEjected = m_actions.DoEjectPaper(*this);
    m_bActionRunning = false;
    // The cover was not open or the paper is still jammed. The counter returns to 0 and the nested
    // call moves it to 1, so the user sees the introduction and the first instruction again and
    // can repeat the whole procedure.
    if (!bEjected) {
        m_view.EnableItem(IDC_MSG_NEXT, true);
        m_nStepNo = 0;
        EjectStep();
        return;
    }
    ShowWalkthroughEnd(Text(IDS_MSG_EJECT_DONE));
}

void CShowMsgPresenter::ShowWalkthroughEnd(const std::string& text)
{
    m_view.SetItemText(IDC_MSG_INSTRUCTION, text);
    m_view.ShowItem(IDC_MSG_INSTRUCTION, true);
    // PictureStep disabled this text before the cut, so showing it is not enough.
    m_view.EnableItem(IDC_MSG_INSTRUCTION, true);
    for (int id : {IDC_MSG_NEXT, IDC_MSG_NO_CUT, IDC_MSG_CUT}) m_view.ShowItem(id, false);
    ShowOkButton(true);
    EnableOkButton(true);
    // The choices return because OK still acts on the selection. The step boxes stay hidden, and
    // OK no longer waits for them.
    for (int id : {IDC_MSG_CHOICE1, IDC_MSG_CHOICE2, IDC_MSG_LABEL1}) m_view.ShowItem(id, true);
}

void CShowMsgPresenter::LoadPicture(int step)
{
    // Dropped before the load, so a step without a picture or with an unreadable file leaves
    // m_rgbRows empty instead of keeping the previous picture.
    FreePicture();
    const std::string file = WalkthroughPictureFile(step);
    if (!file.empty()) {
        const std::string path = platform::JoinPath(m_env.driverDirectory, file);
        if (ReadBmpFile(path.c_str(), &m_bmp) == kBmpOk)
            m_rgbRows = PictureAs24Bit(m_bmp);
        else
            Log("CShowMsgDlg::OnBtnNext(), picture not shown: " + file + ",\n");
    }
    // Also needed when nothing was loaded, to remove the previous picture from the screen.
    m_view.RedrawPicture();
}

void CShowMsgPresenter::FreePicture()
{
    m_bmp.Release();
    m_rgbRows.clear();
}

PicturePlacement CShowMsgPresenter::Placement() const
{
    PicturePlacement p;
    // Without pixel rows the default placement is returned, whatever m_bmp holds.
    if (m_rgbRows.empty()) return p;
    p.x = kPictureLeft;
    p.y = m_nFrameHeight + kPictureGap;
    p.srcWidth = m_bmp.nWidth;
    p.srcHeight = m_bmp.nHeight;
    // Only the width is limited: a picture wider than kPictureMaxWidth gets a narrower target,
    // while its height and source size stay unchanged.
    p.width = std::min(m_bmp.nWidth, kPictureMaxWidth);
    p.height = m_bmp.nHeight;
    return p;
}

void CShowMsgPresenter::ReadControls()
{
    // The button's distance from IDC_MSG_CHOICE1 is the selection, so these ids must stay
    // consecutive: 1028 gives 0 and 1032 gives 4. The first ticked button wins; with none ticked
    // the earlier selection remains.
    for (int k = 0; k <= IDC_MSG_CHOICE_EXTRA - IDC_MSG_CHOICE1; ++k)
        if (m_view.IsItemChecked(IDC_MSG_CHOICE1 + k)) {
            nSelection = k;
            break;
        }
    // With neither button ticked, m_nCutChoice likewise keeps its value.
    if (m_view.IsItemChecked(IDC_MSG_CUT))
        m_nCutChoice = 1;
    else if (m_view.IsItemChecked(IDC_MSG_NO_CUT))
        m_nCutChoice = 0;
}

void CShowMsgPresenter::PushChoices()
{
    // The counterpart of the loop in ReadControls, over the same ids. A selection outside the row
    // would clear all its buttons.
    for (int k = 0; k <= IDC_MSG_CHOICE_EXTRA - IDC_MSG_CHOICE1; ++k)
        m_view.CheckItem(IDC_MSG_CHOICE1 + k, k == nSelection);
}

void CShowMsgPresenter::PushControls()
{
    PushChoices();
    m_view.CheckItem(IDC_MSG_NO_CUT, m_nCutChoice == 0);
    m_view.CheckItem(IDC_MSG_CUT, m_nCutChoice == 1);
}

void CShowMsgPresenter::ShowOkButton(bool show)
{
    // The flag is what OnOK tests, so OK has to be shown or hidden through this method and not
    // directly on the view.
    m_bOkShown = show;
    m_view.ShowItem(kIdOk, show);
}

void CShowMsgPresenter::EnableOkButton(bool enable)
{
    m_bOkEnabled = enable;
    m_view.EnableItem(kIdOk, enable);
}

void CShowMsgPresenter::EnableOk(bool enable)
{
    // Goes through EnableOkButton so that a recovery changes the flag along with the button.
    EnableOkButton(enable);
}

void CShowMsgPresenter::OnOK()
{
    // A hidden or disabled OK (steps not done, walkthrough running) takes no command, nor
    // does an OK that arrives while a recovery runs (from another program, while one of
    // the recovery's message boxes runs its own message loop).
    if (!m_bOkShown || !m_bOkEnabled || m_bActionRunning) return;
    // The dialog is out of sight while the recovery runs and returns only for another attempt.
    m_view.ShowDialog(false);
    // The timer must not fire during the recovery, where EndCountdown would change the selection.
    if (m_bCountdownRunning) {
        m_bCountdownRunning = false;
        m_view.StopTimer(kCountdownTimerId);
    }
    ReadControls();
    FreePicture();
    m_bActionRunning = true;
    const ShowMsgOkOutcome outcome = m_actions.OnOk(*this);
    m_bActionRunning = false;
    // The recovery may have reset the selection, as HandleOk does after the platen-cam message, so
    // the buttons are set again from the outcome.
    nSelection = outcome.nSelection;
    m_nRetryCount = outcome.nRetryCount;
    PushControls();
    switch (outcome.action) {
    case OkAction::EndOk: m_view.EndDialogOk(); return;
    case OkAction::ShowAgainResetSteps:
        // OnStep expects step 1 again, and OK stays locked until the visible steps have been
        // repeated.
        m_nStepsTicked = 0;
        m_view.EnableItem(IDC_MSG_STEP1, true);
        m_view.EnableItem(IDC_MSG_STEP2, false);
        m_view.CheckItem(IDC_MSG_STEP1, false);
        m_view.CheckItem(IDC_MSG_STEP2, false);
        m_view.EnableItem(IDC_MSG_CHOICE1, false);
        m_view.EnableItem(IDC_MSG_CHOICE2, false);
        EnableOkButton(false);
        break;
    // The recovery may have disabled OK through EnableOk, and without this the user could not try
    // again.
    case OkAction::ShowAgain: EnableOkButton(true); break;
    }
    m_view.ShowDialog(true);
}

bool CShowMsgPresenter::OnCancel()
{
    // The running sequence works with a reference to this dialog, so false keeps it open until the
    // sequence has returned.
    if (m_bActionRunning) return false;
    if (m_bCountdownRunning) {
        m_bCountdownRunning = false;
        m_view.StopTimer(kCountdownTimerId);
    }
    FreePicture();
    return true;
}

// ---- the recovery sequences behind the actions -----------------------------------------------

RecoveryContext RecoveryActions::ContextOf(const CShowMsgPresenter& dlg)
{
    // A copy of the dialog's state at the time of the call. What a sequence changes in it reaches
    // the dialog only if it is handed back, as OnOk does.
    RecoveryContext ctx;
    const ShowMsgInputs& in = dlg.Inputs();
    ctx.m_dwModelSN = in.dwModelSN;
    ctx.record = in.record;
    ctx.m_szSymbolicLink = in.szSymbolicLink;
    ctx.m_szPortName = in.szPortName;
    ctx.m_dwErrCode = dlg.ErrCode();
    ctx.m_nModelClass = dlg.ModelClass();
    ctx.m_bSlaveError = dlg.Presentation().m_bSlaveError;
    ctx.m_bRecheckOnOk = dlg.Presentation().m_bRecheckOnOk;
    ctx.m_bRecoverOnSecond = dlg.Presentation().m_bRecoverOnSecond;
    ctx.nSelection = dlg.Selection();
    ctx.nCutChoice = dlg.CutChoice();
    ctx.m_nRetryCount = dlg.RetryCount();
    return ctx;
}

bool RecoveryActions::DoEjectPaper(const CShowMsgPresenter& dlg)
{
    // The qualifier is needed: inside this class the plain name finds the member, which hides the
    // free function.
    return statusmon::DoEjectPaper(ContextOf(dlg), m_services);
}

void RecoveryActions::CutPaper(const CShowMsgPresenter& dlg)
{
    DoCutPaper(ContextOf(dlg), m_services, m_ui);
}

ShowMsgOkOutcome RecoveryActions::OnOk(const CShowMsgPresenter& dlg)
{
    RecoveryContext ctx = ContextOf(dlg);
    const OkOutcome outcome = HandleOk(ctx, m_services, m_ui);
    // The retry count comes from ctx, where HandleOk raises it, and the next ContextOf picks it
    // up. If the platen-cam fault persists, the first OK makes it 1 and the dialog shows again;
    // the second makes it 2, which reaches kPlatenCamAttempts and brings the service message.
    return {outcome.action, outcome.nSelection, ctx.m_nRetryCount};
}

} // namespace vumo::statusmon
