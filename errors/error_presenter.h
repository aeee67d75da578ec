// What the error dialog shows for a device error: the composed message and the
// presentation (choices and their captions, confirmation steps, support link and the
// behaviour flags that the dialog's OK handling acts on). Portable; the dialog reads it.
#pragma once
#include "errors/text_translator.h"
#include <cstdint>
#include <functional>
#include <string>

namespace vumo::errors {

// What the error dialog knows about the printer and the job when it asks for the texts.
struct ErrorContext {
    uint32_t dwModelSN = 0;               // model number of the printer
    int nModelClass = 0;                  // ModelClassOf(dwModelSN), as the dialog keeps it
    std::string szPrinterName;            // the job record's printer name
    uint8_t byRibbonType = 0;             // the job record's ribbon type
    bool bNeedCancelOldJobOption = false; // an older job waits in the printer
    bool bFwEjectOk = false;              // the firmware supports the eject walkthrough
    bool bWin2000OrLater = true;          // an NT-line system of major version 5 or later
};

// The presentation state of the error dialog. The defaults are the dialog's initial values.
struct ErrorPresentation {
    std::string m_strMessage; // text area
    std::string m_strChoice1; // captions of the choices (translated)
    std::string m_strChoice2;
    std::string m_strChoice3;
    int m_nSelectNum = 3;  // number of choices: 0 to 3
    bool m_bStep1 = false; // confirmation check boxes 1022, 1023, 1024
    bool m_bStep2 = false;
    bool m_bStep3 = false;
    std::string m_strStep1; // their texts (translated)
    std::string m_strStep2;
    std::string m_strStep3;
    bool m_bShowLink = false;            // support link shown
    int m_nLinkKind = 0;                 // 1 where-to-buy page, 2 support page
    bool m_bRecheckOnOk = false;         // card jam: OK re-reads the alert
    bool m_bSlaveError = false;          // the error belongs to the slave printer
    bool m_bRecoverOnSecond = false;     // second choice sends the recovery command
    int nSelection = 0;                  // pre-selected choice, index 0 to 3
    bool m_bShowInfoButton = false;      // card paper-out information button 1025
    bool m_bDisableFirstChoices = false; // radio buttons 1028 and 1029 disabled
};

// Receives the diagnostic lines of the composition (the dialog passes its link log).
using ErrorLogSink = std::function<void(const std::string& line)>;

// Composes the message of `dwErrCode` for the printer of `ctx` and, with `bPresentation`,
// computes the whole presentation into `state`. Without `bPresentation` only the message
// and the default captions are set. When `pOutBuffer` is given it receives the composed
// message (for link errors the table's text, while the dialog shows the link headline).
void GetErrorString(ErrorPresentation& state, const ErrorContext& ctx, uint32_t dwErrCode, bool bPresentation,
                    ITextTranslator& translator, std::string* pOutBuffer = nullptr, const ErrorLogSink& log = {});

} // namespace vumo::errors
