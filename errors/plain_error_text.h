// The plain headline of an error code in the language of a printer model (no advice,
// no presentation), as the cutting sequence and the firmware updater show it.
#pragma once
#include "errors/model_groups.h"
#include "errors/text_translator.h"
#include <cstdint>
#include <string>

namespace vumo::errors {

// The per-model translation file of the error texts: the printer-driver directory, then
// "vm", the three-letter language code, the model's three-letter code and ".ini".
std::string PlainErrorLanguageFile(const std::string& driverDirectory, const std::string& languageCode,
                                   const std::string& modelCode);

// Writes the translated headline of `dwErrCode` for model `dwModelSN` into `out` and
// returns true. Leaves `out` untouched and returns false when the code is 0 or the
// model's table has no row for it. `translator` is the one opened on the model's
// language file (section "LANGUAGE_MONITOR"). `lists` chooses the card models and the
// jam bit-28 models; the status monitor's lists are the default.
bool GetPlainErrorText(uint32_t dwModelSN, uint32_t dwErrCode, std::string& out, ITextTranslator& translator,
                       const PlainTextModelLists& lists = kStatusMonitorPlainLists);

} // namespace vumo::errors
