// Plain headline lookup of an error code.
#include "errors/plain_error_text.h"
#include "errors/message_tables.h"
#include "platform/osinfo.h"

namespace vumo::errors {

// Builds the name of a model's translation file and looks up a translated headline: the caller's
// lists steer table choice and code adjustment, then the matching row is translated.
std::string PlainErrorLanguageFile(const std::string& driverDirectory, const std::string& languageCode,
                                   const std::string& modelCode)
{
    return platform::JoinPath(driverDirectory, "vm" + languageCode + modelCode + ".ini");
}

bool GetPlainErrorText(uint32_t dwModelSN, uint32_t dwErrCode, std::string& out, ITextTranslator& translator,
                       const PlainTextModelLists& lists)
{
    if (dwErrCode == 0) return false;
    const MessageTable table = SelectMessageTable(dwModelSN, IsModelIn(lists.cardModels, dwModelSN));
    const uint32_t code = AdjustPlainErrorCode(dwModelSN, dwErrCode, lists.jamBit28Models);
    const ErrorMessageRow* row = FindErrorRow(table, code, true);
    if (!row) return false;
    // The message is not null here, since FindErrorRow never returns the end row. An empty
    // headline still counts as success and empties `out`.
    out = TranslatedText(translator, row->message);
    return true;
}

} // namespace vumo::errors
