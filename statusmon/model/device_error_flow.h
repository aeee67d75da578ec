// ShowDeviceError without its dialog: prepares the error record's copy and composes the
// error's message from the catalogue, as the flow does when no dialog is to be shown.
#pragma once
#include "errors/error_presenter.h"
#include "statusmon/model/dev_err_info.h"
#include <cstdint>
#include <string>

namespace vumo::statusmon {

// The copy of the job record the error flow works on: dwErrCode and bShowDlg from the
// request, bJustRelinkUsbOk set for message 1100.
DEVERRINFO PrepareErrorRecord(const DEVERRINFO& state, uint32_t dwErrCode, bool bShowDlg, uint32_t msgType);

// The flow without a dialog: composes the message (written to `message` when given)
// and returns 0, the result of a request that shows nothing. `log` receives the flow's
// diagnostic lines.
int ShowDeviceErrorWithoutDialog(const DEVERRINFO& state, uint32_t dwErrCode, uint32_t msgType,
                                 errors::ITextTranslator& translator, std::string* message = nullptr,
                                 const errors::ErrorLogSink& log = {});

} // namespace vumo::statusmon
