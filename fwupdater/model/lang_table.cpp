// The built-in translation text: section extraction, key lookup, language and system class.
#include "fwupdater/model/lang_table.h"
#include "platform/ini_file.h"
#include "platform/wide_text.h"
#include "resources/string_table.h"
#include <algorithm>
#include <cstdio>
#include <iterator>

namespace vumo::fwupdater {
namespace {

// Finds interface texts by key in one language's section of a loaded UTF-16 text, or in an INI
// file when no text is loaded. LoadLangText drops the current section, so SelectLanguage has to
// follow every load. Both Text overloads search that section and pass the result through Answer,
// which keeps it in the shared m_szResult. The static functions use none of this state: they turn
// system facts and a language id into an index into this array, where slot 0 merely repeats
// English.
const wchar_t* const kLangCodes[] = {L"eng", L"eng", L"cht", L"chs", L"frn", L"ger", L"ita", L"spn",
                                     L"jpn", L"krn", L"prt", L"rus", L"pol", L"prs", L"ido", L"ara"};

std::wstring Cut(std::wstring text)
{
    // Leaves room for the NUL that LANG_TEXT_MAX counts, so at most 1023 characters remain.
    if (text.size() > LANG_TEXT_MAX - 1) text.resize(LANG_TEXT_MAX - 1);
    return text;
}

} // namespace

CLangTable::CLangTable(std::function<std::wstring(unsigned)> loadString) : m_loadString(std::move(loadString))
{
    if (!m_loadString) m_loadString = [](unsigned id) { return platform::Utf8ToWide(resources::EnglishString(id)); };
}

bool CLangTable::LoadLangText(const void* bytes, size_t size)
{
    m_pRes.clear();
    m_pSection.clear();
    m_bHaveRes = m_bHaveSection = false;
    m_nResSize = 0;
    if (!bytes || size < 2) return false;
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t units = size / 2;
    m_pRes.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        // Joining the bytes low one first gives the same text on any host byte order: 0x41 0x00
        // becomes "A". An odd last byte is dropped by size / 2.
        const wchar_t c = wchar_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (c == 0) break;
        if (i == 0 && c == 0xFEFF) continue;
        m_pRes += c; // surrogate pairs stay as two units on every platform: keys compare alike
    }
    m_nResSize = uint32_t(size);
    m_bHaveRes = true;
    return true;
}

bool CLangTable::SelectLanguage(const std::wstring& code)
{
    m_szLang = Cut(code);
    // Without a loaded text the stored code is still needed: Text uses it as the section name in
    // the INI file.
    if (!m_bHaveRes) return true;
    m_pSection.clear();
    m_bHaveSection = false;
    const std::wstring header = L"[" + m_szLang + L"]";
    const size_t at = m_pRes.find(header);
    if (at == std::wstring::npos) return false;
    // From one character past the header (its line break) to one before the next "[".
    const size_t begin = std::min(m_pRes.size(), at + header.size() + 1);
    const size_t next = m_pRes.find(L'[', begin);
    // For "[eng]", CR LF, "A=B", CR LF, "[ger]", begin is 6, the next "[" is at 12 and end is 11.
    // The section therefore starts with the LF that Lookup needs before its first key. Any "["
    // ends the section, so texts must not contain one.
    const size_t end = next == std::wstring::npos ? m_pRes.size() : (next > begin ? next - 1 : begin);
    m_pSection = m_pRes.substr(begin, end - begin);
    m_bHaveSection = true;
    return true;
}

bool CLangTable::SetFile(const std::wstring& path)
{
    m_szFile = Cut(path);
    // Opened only as a test; the path stays stored even when this fails.
    std::FILE* f = std::fopen(platform::WideToUtf8(m_szFile).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::optional<std::wstring> CLangTable::Lookup(const std::wstring& key) const
{
    if (key.empty()) return std::nullopt;
    const std::wstring probe = key + L"=";
    for (size_t at = m_pSection.find(probe); at != std::wstring::npos; at = m_pSection.find(probe, at + 1)) {
        // A match counts only right after a line feed, so looking up "Open" skips "ReOpen=" and
        // the search goes on one character later.
        if (at == 0 || m_pSection[at - 1] != L'\n') continue;
        const size_t value = at + probe.size();
        const size_t end = m_pSection.find_first_of(L"\r\n", value);
        return m_pSection.substr(value, end == std::wstring::npos ? std::wstring::npos : end - value);
    }
    return std::nullopt;
}

const std::wstring& CLangTable::Answer(const std::wstring& value, const std::wstring& fallback)
{
    // Cut works on a copy, so a caller may pass the previous answer, a reference to m_szResult, as
    // the next key.
    m_szResult = Cut(value.empty() ? fallback : value);
    return m_szResult;
}

const std::wstring& CLangTable::Text(const std::wstring& key)
{
    if (m_bHaveSection) return Answer(Lookup(key).value_or(std::wstring()), key);
    // A loaded text rules out the INI file even when no section was found for the language; the
    // key itself is then the answer.
    if (m_bHaveRes || m_szFile.empty() || key.empty()) return Answer(std::wstring(), key);
    return Answer(platform::ReadProfileStringW(m_szFile, m_szLang, key, std::wstring(), LANG_TEXT_MAX), key);
}

const std::wstring& CLangTable::Text(const std::wstring& key, unsigned id)
{
    const std::wstring fallback = m_loadString(id);
    if (m_bHaveSection) return Answer(Lookup(key).value_or(std::wstring()), fallback);
    if (m_bHaveRes || m_szFile.empty() || key.empty()) return Answer(std::wstring(), fallback);
    return Answer(platform::ReadProfileStringW(m_szFile, m_szLang, key, std::wstring(), LANG_TEXT_MAX), fallback);
}

int CLangTable::LangIndexOf(uint16_t langId)
{
    // The low 10 bits are the primary language and the upper 6 the sublanguage: 0x0407 splits into
    // 7 and 1 and gives index 5, "ger".
    const unsigned primary = langId & 0x3FF, sub = langId >> 10;
    switch (primary) {
    case 0x04:
        if (sub == 1) return 2;
        // This range is sublanguage 2: 0x0804 gives 3, while 0x0C04 falls through to English.
        if (langId >= 0x0800 && langId <= 0x0BFF) return 3;
        return LANG_INDEX_ENGLISH;
    case 0x0C: return 4;
    case 0x07: return 5;
    case 0x10: return 6;
    case 0x0A: return 7;
    case 0x11: return 8;
    case 0x12: return 9;
    case 0x16: return 10;
    case 0x19: return 11;
    case 0x15: return 12;
    case 0x29: return 13;
    case 0x21: return 14;
    case 0x01: return 15;
    default: return LANG_INDEX_ENGLISH;
    }
}

void CLangTable::LangCode(int index, std::wstring& text)
{
    const bool known = index >= 1 && index < int(std::size(kLangCodes));
    text += kLangCodes[known ? index : LANG_INDEX_ENGLISH];
}

int CLangTable::OsClassOf(const OsFacts& os)
{
    if (os.platformId == 1) {
        if (os.minor < 10) return 1;
        return os.minor == 90 ? 4 : 3;
    }
    if (os.platformId != 2) return 0;
    if (os.major == 4) return 2;
    if (os.major == 5) {
        // Tested before the minor version, so every 64-bit 5.x system is class 9.
        if (os.is64) return 9;
        if (os.minor == 0) return 5;
        if (os.minor == 1) return (os.suiteMask & 0x40) ? 7 : 6;
        return 8;
    }
    if (os.major == 6 && os.minor == 0) return os.is64 ? 11 : 10;
    if (os.major == 6 && os.minor == 1) return os.is64 ? 13 : 12;
    // Reached by 6.2 and later as well as by higher major versions.
    if (os.major >= 6) return os.is64 ? 15 : 14;
    return 0;
}

int CLangTable::DetectLanguage(int nOsClass, const std::function<std::optional<uint16_t>()>& uiLanguage,
                               const std::function<uint16_t()>& defaultLangId)
{
    std::optional<uint16_t> id;
    if (nOsClass > 3 && uiLanguage) id = uiLanguage();
    if (!id && defaultLangId) id = defaultLangId();
    // With no id from either source, 0 is looked up, which ends at English.
    return LangIndexOf(id.value_or(0));
}

} // namespace vumo::fwupdater
