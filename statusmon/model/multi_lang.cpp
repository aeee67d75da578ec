// Translation of user-interface texts through the private-profile INI reader.
#include "statusmon/model/multi_lang.h"
#include "platform/ini_file.h"
#include "platform/osinfo.h"
#include "resources/string_table.h"
#include <cstdio>

namespace vumo::statusmon {
namespace {

constexpr std::size_t kTextCapacity = 1024;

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
    // Texts are 1023 characters at most, translated or not.
    const std::string english = key.substr(0, kTextCapacity - 1);
    if (english.empty() || m_szLangFile[0] == '\0' || section[0] == '\0') return english;
    std::string value = platform::ReadProfileString(m_szLangFile, section, english, "", kTextCapacity);
    return value.empty() ? english : value;
}

std::string CMultiLang::GetString(const std::string& key) const
{
    return Lookup(m_szSection, key);
}

std::string CMultiLang::GetStringById(unsigned id) const
{
    const std::string english = m_loader(id);
    return english.empty() ? english : GetString(english);
}

std::string CMultiLang::Translate(const std::string& section, const std::string& english)
{
    return Lookup(section.c_str(), english);
}

std::string PrinterDriverDirectory()
{
    return platform::JoinPath(platform::SystemDirectory(), "spool/drivers/x64/3");
}

std::string StatusLangFileName(const std::string& driverDirectory, const std::string& languageCode,
                               const std::string& modelExt)
{
    return platform::JoinPath(driverDirectory, "Vm" + languageCode + modelExt + ".ini");
}

} // namespace vumo::statusmon
