// Numbered and plain texts through the translator.
#include "errors/text_translator.h"
#include "resources/string_table.h"

namespace vumo::errors {

std::string TranslatedText(ITextTranslator& translator, const std::string& english)
{
    if (english.empty()) return std::string();
    return translator.Translate(kMonitorSection, english);
}

std::string TranslatedString(ITextTranslator& translator, unsigned id)
{
    return TranslatedText(translator, resources::EnglishString(id));
}

} // namespace vumo::errors
