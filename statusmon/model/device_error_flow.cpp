// The device error flow's record preparation and its no-dialog path.
#include "statusmon/model/device_error_flow.h"
#include "errors/model_groups.h"
#include "statusmon/model/status_messages.h"
#include <cstdio>

namespace vumo::statusmon {

DEVERRINFO PrepareErrorRecord(const DEVERRINFO& state, uint32_t dwErrCode, bool bShowDlg, uint32_t msgType)
{
    DEVERRINFO copy = state;
    copy.dwErrCode = dwErrCode;
    copy.bShowDlg = bShowDlg ? 1 : 0;
    if (msgType == MSG_SHOW_ERROR_DLG_RELINK) copy.bJustRelinkUsbOk = 1;
    return copy;
}

int ShowDeviceErrorWithoutDialog(const DEVERRINFO& state, uint32_t dwErrCode, uint32_t msgType,
                                 errors::ITextTranslator& translator, std::string* message,
                                 const errors::ErrorLogSink& log)
{
    const DEVERRINFO rec = PrepareErrorRecord(state, dwErrCode, false, msgType);
    errors::ErrorContext ctx;
    ctx.dwModelSN = rec.dwDevModelSN;
    ctx.nModelClass = errors::ModelClassOf(rec.dwDevModelSN);
    ctx.szPrinterName.assign(rec.szPrinterName, BoundedLength(rec.szPrinterName));
    ctx.byRibbonType = rec.byRibbonType;
    ctx.bNeedCancelOldJobOption = rec.bNeedCancelOldJobOption != 0;

    if (log) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "ShowDeviceError, after MsgDlg(), bShowDlg = %d, dwErrCode = 0x%08X, lpDevErrInfo->hwndApp = "
                      "0x%08X, cpWnd = 0x%08X, bJustRelinkUsbOk = %d,\n",
                      rec.bShowDlg, rec.dwErrCode, unsigned(rec.hwndApp), 0u, rec.bJustRelinkUsbOk);
        log(line);
    }
    errors::ErrorPresentation presentation;
    errors::GetErrorString(presentation, ctx, dwErrCode, false, translator, nullptr, log);
    if (log) log("ShowDeviceError, after MsgDlg.GetErrorString,\n");
    if (message) *message = presentation.m_strMessage;
    return 0;
}

} // namespace vumo::statusmon
