// The settings file as the service dialogs see it: one section read and written key by key
// through the private-profile seam, with the first write that fails remembered as a message
// for the user. Also the names the service dialogs share: section names, the table-option
// keys and their value form.
#pragma once
#include "link/link_result.h"
#include <string>

namespace vumo::fwupdater {

// Table options of a section: keys "TableOption1" ... "TableOption99", each value a file
// name (relative to the program directory), the separator and a description.
inline constexpr wchar_t TABLE_OPTION_KEY_PATTERN[] = L"TableOption%d";
inline constexpr wchar_t TABLE_OPTION_SEPARATOR = L'|';
constexpr int TABLE_OPTION_FIRST = 1;
constexpr int TABLE_OPTION_END = 100; // options 1..99; a list stops here
inline constexpr wchar_t TABLE_OPTION_NEW_DESCRIPTION[] = L"Table option";

// The model a section stands for when it names none.
inline constexpr wchar_t SERVICE_DEFAULT_MODEL_NAME[] = L"M01";

std::wstring SectionName(int nSection);
std::wstring TableOptionKey(int n);

class CSettingsFile {
public:
    explicit CSettingsFile(std::wstring path) : m_path(std::move(path)) { }
    const std::wstring& Path() const { return m_path; }

    // The value of `key`, or `fallback` when the file, section or key is missing.
    std::wstring Read(const std::wstring& section, const std::wstring& key, const std::wstring& fallback) const;
    bool Has(const std::wstring& section, const std::wstring& key) const;
    // A switch is on only when its value is exactly 1.
    bool ReadSwitch(const std::wstring& section, const std::wstring& key) const;
    // Decimal text as the profile reader takes it; `fallback` when the key is missing.
    int ReadInt(const std::wstring& section, const std::wstring& key, int fallback) const;

    // Writes stop at the first failure: that one is kept for Message(), later ones are skipped.
    void Write(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void WriteSwitch(const std::wstring& section, const std::wstring& key, bool on);
    void WriteInt(const std::wstring& section, const std::wstring& key, int value);
    void Delete(const std::wstring& section, const std::wstring& key);

    bool Failed() const { return m_bFailed; }
    // The message naming the file that could not be written (empty without a failure).
    const std::wstring& Message() const { return m_message; }

private:
    void Fail();

    std::wstring m_path;
    bool m_bFailed = false;
    std::wstring m_message;
};

} // namespace vumo::fwupdater
