// Numbered and plain texts through the translator.
#include "errors/text_translator.h"
#include "platform/ini_file.h"
#include "resources/string_table.h"

namespace vumo::errors {
namespace {

// Translates texts by using the English wording itself as the profile key, falling back to that
// wording when nothing is found. The capacity counts the terminator, leaving 1023 characters.
constexpr std::size_t kTextCapacity = 1024;

} // namespace

std::string TranslateFromFile(const std::string& path, const std::string& section, const std::string& english)
{
    // Cut before the lookup, so the key and the fallback are the same text.
    const std::string key = english.substr(0, kTextCapacity - 1);
    if (key.empty() || path.empty() || section.empty()) return key;
    std::string value = platform::ReadProfileString(path, section, key, "", kTextCapacity);
    return value.empty() ? key : value;
}

std::string CFileTranslator::Translate(const std::string& section, const std::string& english)
{
    return TranslateFromFile(m_path, section, english);
}

std::string TranslatedText(ITextTranslator& translator, const std::string& english)
{
    // Handled here so that no translator implementation is asked for an empty key.
    if (english.empty()) return std::string();
    return translator.Translate(kMonitorSection, english);
}

std::string TranslatedString(ITextTranslator& translator, unsigned id)
{
    return TranslatedText(translator, resources::EnglishString(id));
}

} // namespace vumo::errors
