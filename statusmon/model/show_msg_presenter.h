// The decisions of the error dialog: which controls show, enable and check, their texts,
// the printer checks made while it opens (firmware version, job queue), the confirmation
// steps, the countdown, the two jam walkthroughs with their pictures, the help command
// line and the choice it returns (nSelection). The dialog window turns messages into calls
// here and carries out what the view interface asks; the device actions behind Next, the
// cut option and OK are reached through IShowMsgActions.
#pragma once
#include "errors/error_presenter.h"
#include "link/usb_link.h"
#include "statusmon/model/bmp_file.h"
#include "statusmon/model/dev_err_info.h"
#include "statusmon/model/recovery.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vumo::statusmon {

// The dialog's OK button (the system's IDOK).
inline constexpr int kIdOk = 1;

// String-table ids of the dialog's own texts.
inline constexpr unsigned IDS_MSG_INFO_CAPTION = 247;
inline constexpr unsigned IDS_MSG_INFO_FIRST = 252; // 252 to 257: the information box
inline constexpr unsigned IDS_MSG_COUNTDOWN = 267;  // one integer placeholder
inline constexpr unsigned IDS_MSG_FIRST_CHOICE_TAKEN = 268;
inline constexpr unsigned IDS_MSG_PICTURE_STEP_BASE = 268; // + step 1..6
inline constexpr unsigned IDS_MSG_JAM_CLEARED = 276;
inline constexpr unsigned IDS_MSG_CUT_OFFER = 277;
inline constexpr unsigned IDS_MSG_CODE_LABEL = 278;
inline constexpr unsigned IDS_MSG_CUT_NOTE = 281;
inline constexpr unsigned IDS_MSG_EJECT_STEP_BASE = 284; // + step 1..3
inline constexpr unsigned IDS_MSG_EJECTING = 288;
inline constexpr unsigned IDS_MSG_EJECT_DONE = 289;
inline constexpr unsigned IDS_MSG_EJECT_INTRO = 290;

// Countdown of dialog mode 1.
inline constexpr unsigned kCountdownTimerId = 1;
inline constexpr unsigned kCountdownPeriodMs = 1000;
inline constexpr int kCountdownSeconds = 60;

// Picture walkthrough: six steps, pictures for steps 1 to 5.
inline constexpr int kPictureSteps = 6;
inline constexpr int kPictureStepsWithPicture = 5;
// Eject walkthrough: three instruction steps, then the eject at step 4.
inline constexpr int kEjectStep = 4;

// Picture placement: x, y below the picture frame's client area, widest painted width.
inline constexpr int kPictureLeft = 10;
inline constexpr int kPictureGap = 10;
inline constexpr int kPictureMaxWidth = 360;

// Firmware that supports the eject walkthrough.
inline constexpr uint32_t kEjectFwModelA = 77;
inline constexpr uint32_t kEjectFwModelB = 78;
inline constexpr char kEjectFwVersionA[] = "1.04";
inline constexpr char kEjectFwVersionB[] = "1.08";

// Help: the viewer in the Windows directory and the topics of the help file.
inline constexpr char kHelpViewer[] = "hh.exe";
inline constexpr char kHelpTopicPlatenCam[] = ".chm::/vumofaeen/troubleshooting.htm";
inline constexpr char kHelpTopicDefault[] = ".chm::/Error_Message_and_Solution.htm";
// Host of the support site the link control points to.
inline constexpr char kSupportSiteHost[] = "https://www.vumo.example";

// The dialog's inputs as ShowDeviceError hands them over.
struct ShowMsgInputs {
    uint32_t dwModelSN = 0;
    std::string szModelExt;     // base name of the help file
    DEVERRINFO record{};        // the dialog's own copy (zero-filled when none was given)
    std::string szSymbolicLink; // device path the recovery links are created with
    std::string szPortName;     // log name of the links
};

// What the presenter needs from the system; the program fills it from the real one,
// tests from fakes.
struct ShowMsgEnvironment {
    link::LinkServices linkServices; // links of the firmware and job queue checks
    std::string driverDirectory;     // printer-driver directory: pictures and help file
    std::string windowsDirectory;    // directory of the help viewer
    std::string languageCode;        // three-letter code of the user's language ("eng", "cht", ...)
    bool bWin2000OrLater = true;
    // Also receives every diagnostic line (the links' logs get them when logging is on).
    errors::ErrorLogSink log;
};

// What the presenter asks of the dialog window. The recovery sequences reach the dialog
// through the same object (message boxes, the OK button).
class IShowMsgView : public IRecoveryUi {
public:
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void ShowItem(int id, bool show) = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual void CheckItem(int id, bool checked) = 0;
    virtual bool IsItemChecked(int id) const = 0;
    // The support link: its address, switched to the underlined look.
    virtual void SetLinkUrl(const std::string& url) = 0;
    virtual void StartTimer(unsigned id, unsigned periodMs) = 0;
    virtual void StopTimer(unsigned id) = 0;
    virtual void CenterAndForeground() = 0;
    // Height of the picture frame's client area (1041).
    virtual int PictureFrameHeight() const = 0;
    // The picture changed: repaint.
    virtual void RedrawPicture() = 0;
    // Starts `program` with the shell verb "open", `argument` as its parameters, shown normally.
    virtual void ShellOpen(const std::string& program, const std::string& argument) = 0;
    // Hides or shows the dialog window (OK hides it while the recovery runs).
    virtual void ShowDialog(bool show) = 0;
    // Ends the modal run with OK.
    virtual void EndDialogOk() = 0;
};

class CShowMsgPresenter;
class CFlowLink;

// What OK's recovery decided: how the dialog goes on, the choice it now holds and the
// platen-cam attempts so far.
struct ShowMsgOkOutcome {
    OkAction action = OkAction::EndOk;
    int nSelection = 0;
    int nRetryCount = 0;
};

// The device actions of the dialog (eject, cut, the recovery of OK). The program's
// implementation runs the recovery sequences (RecoveryActions); tests script them.
class IShowMsgActions {
public:
    virtual ~IShowMsgActions() = default;
    // The eject of the eject walkthrough: false when the cover is closed or the paper is
    // still jammed (the walkthrough starts again).
    virtual bool DoEjectPaper(const CShowMsgPresenter& dlg) = 0;
    // The cutting sequence (end of the picture walkthrough with the cut option).
    virtual void CutPaper(const CShowMsgPresenter& dlg) = 0;
    // OK's recovery decisions, with the controls already read into the presenter.
    virtual ShowMsgOkOutcome OnOk(const CShowMsgPresenter& dlg) = 0;
};

// The recovery sequences behind the dialog's actions, on real links.
class RecoveryActions final : public IShowMsgActions {
public:
    RecoveryActions(RecoveryServices services, IRecoveryUi& ui) : m_services(std::move(services)), m_ui(ui) { }
    bool DoEjectPaper(const CShowMsgPresenter& dlg) override;
    void CutPaper(const CShowMsgPresenter& dlg) override;
    ShowMsgOkOutcome OnOk(const CShowMsgPresenter& dlg) override;
    // The sequences' view of the dialog's members.
    static RecoveryContext ContextOf(const CShowMsgPresenter& dlg);

private:
    RecoveryServices m_services;
    IRecoveryUi& m_ui;
};

// A walkthrough picture as painted: 24-bit bottom-up rows and where it goes.
struct PicturePlacement {
    int x = 0, y = 0;                // destination in the dialog's client area
    int width = 0, height = 0;       // destination size (width at most kPictureMaxWidth)
    int srcWidth = 0, srcHeight = 0; // the picture's own size
};

class CShowMsgPresenter {
public:
    CShowMsgPresenter(IShowMsgView& view, IShowMsgActions& actions, errors::ITextTranslator& translator,
                      ShowMsgInputs inputs, ShowMsgEnvironment env);
    ~CShowMsgPresenter();
    CShowMsgPresenter(const CShowMsgPresenter&) = delete;
    CShowMsgPresenter& operator=(const CShowMsgPresenter&) = delete;

    // ---- handlers --------------------------------------------------------------------
    // Everything after the template's own initialisation and translation.
    void OnInitDialog();
    void OnStep(int id);    // 1022, 1023, 1024 clicked
    void OnLabel(int id);   // 1042 or 1043 clicked
    void OnChoice(int id);  // a radio button of the choice group (1028 to 1032) clicked
    void OnInfo();          // 1025
    void OnHelp();          // 1027
    void OnStopCountdown(); // 1036
    // The timer; false for timers that are not the presenter's.
    bool OnTimer(unsigned id);
    void OnBtnNext(); // 1037
    void OnOK();
    bool OkAvailable() const { return m_bOkShown && m_bOkEnabled && !m_bActionRunning; }
    // The recovery enables or disables OK (through the dialog's IRecoveryUi).
    void EnableOk(bool enable);
    // Escape or the close box: the run ends with the current choice, nothing is sent.
    // false (the dialog stays) while a device action runs.
    bool OnCancel();

    // Reads the radio groups into nSelection and the cut choice.
    void ReadControls();
    // Checks the radio buttons of nSelection and the cut choice.
    void PushControls();
    // Checks the radio button of nSelection in the choice group only (a caption click and
    // the countdown's end leave the walkthrough option as the user set it).
    void PushChoices();

    // ---- results and state -----------------------------------------------------------
    int Selection() const { return nSelection; }
    int CutChoice() const { return m_nCutChoice; }
    int RetryCount() const { return m_nRetryCount; }
    int StepNo() const { return m_nStepNo; }
    int Countdown() const { return m_nCountdown; }
    bool CountdownRunning() const { return m_bCountdownRunning; }
    bool QueueEmpty() const { return m_bQueueEmpty; }
    bool FwEjectOk() const { return m_bFwEjectOk; }
    bool WalkthroughActive() const { return m_bWalkthrough; }
    uint32_t ErrCode() const { return m_dwErrCode; }
    int ModelClass() const { return m_nModelClass; }
    const ShowMsgInputs& Inputs() const { return m_in; }
    const errors::ErrorPresentation& Presentation() const { return m_state; }

    // The picture of the current walkthrough step (empty when none) as 24-bit rows.
    bool HasPicture() const { return !m_rgbRows.empty(); }
    const std::vector<uint8_t>& PictureRows() const { return m_rgbRows; }
    PicturePlacement Placement() const;
    // The paint handler's log line.
    void LogPaint() const { Log("CShowMsgDlg::OnPaint()---------\n"); }

private:
    std::string Text(unsigned id) const;
    void Log(const std::string& line) const;
    void ApplySteps();
    void ApplyChoices();
    void ApplyLink();
    void ApplyMsgMode();
    void StartWalkthrough();
    void ShowOkButton(bool show);
    void EnableOkButton(bool enable);
    void ApplyWalkthroughStart();
    void EndCountdown();
    void ChoiceMade(); // a choice is checked: OK no longer waits for one
    void PictureStep();
    void EjectStep();
    void ShowWalkthroughEnd(const std::string& text);
    void LoadPicture(int step);
    void FreePicture();
    bool FirmwareCheck();
    void JobQueueCheck();

    IShowMsgView& m_view;
    IShowMsgActions& m_actions;
    errors::ITextTranslator& m_translator;
    ShowMsgInputs m_in;
    ShowMsgEnvironment m_env;

    uint32_t m_dwErrCode;
    int m_nModelClass;
    int nSelection = 0;
    int m_nCutChoice = 0;
    errors::ErrorPresentation m_state;
    int m_nCountdown = kCountdownSeconds;
    bool m_bCountdownRunning = false;
    bool m_bChoiceRequired = false; // OK waits until the person picks a choice
    int m_nStepNo = 0;
    int m_nRetryCount = 0;
    bool m_bQueueEmpty = false;
    bool m_bFwEjectOk = false;
    bool m_bWalkthrough = false;
    bool m_bOkShown = true;
    bool m_bOkEnabled = true;
    bool m_bActionRunning = false;        // a device action (eject, cut, OK's recovery) runs
    int m_nStepsTicked = 0;               // confirmation steps ticked in order
    int m_nFrameHeight = 0;               // client height of 1041 when the walkthrough started
    std::unique_ptr<CFlowLink> m_logLink; // the printer's link log, for the dialog's own lines
    BMPINFO m_bmp;
    std::vector<uint8_t> m_rgbRows;
};

// ---- pieces of the decisions, exposed for the tests ---------------------------------------
// The firmware version text passes the eject check of `dwModelSN` (77: "1.04", 78: "1.08";
// the first four bytes compared, a shorter text compares as ending in NUL bytes).
bool FirmwareSupportsEject(uint32_t dwModelSN, const std::string& version);
// The help viewer's argument: the quoted help path with its topic, or an empty text when
// the model extension would make it name another file (path separators, quotes, "..").
std::string HelpArgument(const std::string& driverDirectory, const std::string& languageCode,
                         const std::string& modelExt, uint32_t dwModelSN);
// Support site address of a link kind (1 where to buy, 2 support) for a language code.
std::string SupportLinkUrl(int nLinkKind, const std::string& languageCode);
// The picture of walkthrough step `step` ("FAPjam<step>.bmp"), empty after step 5.
std::string WalkthroughPictureFile(int step);
// A jam the picture walkthrough clears on this model (when its firmware cannot eject).
bool StartsPictureWalkthrough(uint32_t dwModelSN, uint32_t dwErrCode);

} // namespace vumo::statusmon
