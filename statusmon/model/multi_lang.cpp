// Translation of user-interface texts through the private-profile INI reader.
#include "statusmon/model/multi_lang.h"
#include "platform/osinfo.h"
#include "resources/string_table.h"
#include <cstdio>

namespace vumo::statusmon {
namespace {

// Keeps the language file path and the section in fixed buffers and hands them to one INI lookup,
// with the English text as key. GetString relies on SetLangFile and SetSection having run first;
// Translate uses the stored path but takes its section from the caller. Stored text is cut to 1023
// characters plus the terminator.
template <std::size_t N> void Store(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

CMultiLang::CMultiLang(StringLoader loader) : m_loader(loader ? loader : &resources::EnglishString) { }

bool CMultiLang::SetLangFile(const std::string& path)
{
    Store(m_szLangFile, path);
    if (path.empty()) return false;
    // Opens the stored copy rather than the argument, so the result holds for the path later
    // lookups use.
    std::FILE* f = std::fopen(m_szLangFile, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool CMultiLang::SetSection(const std::string& section)
{
    Store(m_szSection, section);
    return !section.empty();
}

std::string CMultiLang::Lookup(const char* section, const std::string& key) const
{
    return errors::TranslateFromFile(m_szLangFile, section, key);
}

std::string CMultiLang::GetString(const std::string& key) const
{
    return Lookup(m_szSection, key);
}

std::string CMultiLang::GetStringById(unsigned id) const
{
    // An id without text returns at once and causes no lookup.
    const std::string english = m_loader(id);
    return english.empty() ? english : GetString(english);
}

std::string CMultiLang::Translate(const std::string& section, const std::string& english)
{
    return Lookup(section.c_str(), english);
}

std::string StatusLangFileName(const std::string& driverDirectory, const std::string& languageCode,
                               const std::string& modelExt)
{
    return platform::JoinPath(driverDirectory, "Vm" + languageCode + modelExt + ".ini");
}

} // namespace vumo::statusmon
