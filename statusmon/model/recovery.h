// The recovery actions of the error dialog: ejecting jammed paper, cutting the paper and
// the commands its OK button sends for the chosen recovery. Each sequence opens a link of
// its own to the printer, works and closes it again before it returns. The dialog is
// reached only through IRecoveryUi, so the sequences run natively against scripted links
// and the simulated printer with a fake clock.
#pragma once
#include "errors/text_translator.h"
#include "link/usb_link.h"
#include "statusmon/model/dev_err_info.h"
#include <cstdint>
#include <functional>
#include <string>

namespace vumo::statusmon {

// String-table ids of the recovery messages (entries of the status monitor's string table).
inline constexpr unsigned IDS_PLATEN_CAM_TITLE = 206;         // caption of the platen-cam message
inline constexpr unsigned IDS_PLATEN_CAM_SERVICE = 207;       // call service
inline constexpr unsigned IDS_PLATEN_CAM_STILL_FAILING = 209; // after more than one attempt
inline constexpr unsigned IDS_CUT_UNREACHABLE = 279;          // cutting: the printer does not answer
inline constexpr unsigned IDS_CUT_CLEAR_ERROR = 280;          // cutting: clear the error first

// Upper bounds of the waits that would otherwise last as long as the printer stays busy:
// far above any real cut or eject, so only a printer that hangs reaches them.
inline constexpr uint32_t kCutWaitLimitMs = 180000;  // the wait after the cut command
inline constexpr uint32_t kBusyWaitLimitMs = 300000; // WaitBusy after an eject or a job cancel

// What the sequences know of the dialog: its members at the time of the call.
struct RecoveryContext {
    uint32_t m_dwModelSN = 0;     // model number of the dialog
    DEVERRINFO record{};          // the dialog's record copy (szPrinterName, wszPortName, dwDevModelSN)
    std::string m_szSymbolicLink; // device path the links are created with
    std::string m_szPortName;     // name of the link log file
    uint32_t m_dwErrCode = 0;     // the error shown
    int m_nModelClass = 0;        // 1 card models, 2 roll models, 0 otherwise
    bool m_bSlaveError = false;   // presentation flags of the error (GetErrorString)
    bool m_bRecheckOnOk = false;
    bool m_bRecoverOnSecond = false;
    int nSelection = 0;    // chosen radio of the choice group (1028 = 0 ... 1032 = 4)
    int nCutChoice = 0;    // walkthrough option: 0 = 1039, 1 = 1040 (cut the paper)
    int m_nRetryCount = 0; // OK presses of the platen-cam procedure
};

enum class MsgButtons { Ok, OkCancel };
enum class MsgIcon { None, Warning };

// What the sequences ask of the dialog while they run. Called on the dialog's thread.
class IRecoveryUi {
public:
    virtual ~IRecoveryUi() = default;
    // A modal message box owned by the dialog; true when the user pressed OK.
    virtual bool ShowMessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                                MsgIcon icon) = 0;
    // Enables or disables the dialog's OK button.
    virtual void EnableOk(bool enable) = 0;
};

// The system services the sequences use.
struct RecoveryServices {
    // Clock (the 1, 2, 5 and 10 second waits), registry ("WriteLog", port resolution),
    // device files, sockets, I/O-right mutexes and log directory of the links.
    link::LinkServices link;
    // A string-table text, translated. Empty: the English text of the built-in table.
    std::function<std::string(unsigned id)> loadString;
    // Translator of the model's error texts (GetPlainErrorText). nullptr: English.
    errors::ITextTranslator* errorTexts = nullptr;
    // An English text of the dialog (the "Warning" caption), translated. Empty: unchanged.
    std::function<std::string(const std::string& english)> translate;
};

// What the dialog does after OK.
enum class OkAction {
    EndOk,               // end the dialog with OK
    ShowAgain,           // show the dialog again for another attempt
    ShowAgainResetSteps, // as ShowAgain, with step box 1022 enabled, 1023 disabled, both
                         // cleared, and radio buttons 1028 and 1029 disabled
};

struct OkOutcome {
    OkAction action = OkAction::EndOk;
    int nSelection = 0; // push into the radio buttons when it differs from the context's
};

// Ejects jammed paper (command 0xE034) on a printer whose cover is open. false when the
// cover is not open or the paper is still jammed after ejecting; true otherwise, also
// when the printer cannot be reached. The link is opened by the record's printer name.
bool DoEjectPaper(const RecoveryContext& ctx, const RecoveryServices& services);

// Cuts the paper (command 0xE029) once the printer reports nothing that forbids it; while
// it does, a "Warning" message box asks to clear the error (OK retries, Cancel ends).
void DoCutPaper(const RecoveryContext& ctx, const RecoveryServices& services, IRecoveryUi& ui);

// The dialog's OK: the recovery commands of the chosen recovery. Updates m_nRetryCount in
// `ctx`; the outcome says how the dialog goes on and which selection it now holds.
OkOutcome HandleOk(RecoveryContext& ctx, const RecoveryServices& services, IRecoveryUi& ui);

} // namespace vumo::statusmon
