// CMultiLang: translates user-interface texts from an INI file, the English text being
// the key in the dialog's section. Whatever has no translation stays English.
#pragma once
#include "errors/text_translator.h"
#include <string>

namespace vumo::statusmon {

class CMultiLang : public errors::ITextTranslator {
public:
    // Loads the English text of a string-table id (empty when there is none).
    using StringLoader = std::string (*)(unsigned id);

    // `loader` defaults to the built-in string table; the Windows program passes its
    // resource loader.
    explicit CMultiLang(StringLoader loader = nullptr);

    // Stores the path; false when it is empty or the file cannot be opened for reading.
    bool SetLangFile(const std::string& path);
    // Stores the section; false when it is empty.
    bool SetSection(const std::string& section);
    // The translation of `key` in the current section, or `key` itself when the file,
    // the section or the entry is missing or the value is empty. At most 1023 characters.
    std::string GetString(const std::string& key) const;
    // GetString of the English text of string `id`; empty when the id has no text.
    std::string GetStringById(unsigned id) const;

    // errors::ITextTranslator: the same lookup in the given section.
    std::string Translate(const std::string& section, const std::string& english) override;

    const char* LangFile() const { return m_szLangFile; }
    const char* Section() const { return m_szSection; }

private:
    std::string Lookup(const char* section, const std::string& key) const;

    char m_szLangFile[1024] = {};
    char m_szSection[1024] = {};
    StringLoader m_loader;
};

// The status dialog's translation file: driver directory + "Vm" + language code +
// model extension + ".ini".
std::string StatusLangFileName(const std::string& driverDirectory, const std::string& languageCode,
                               const std::string& modelExt);

} // namespace vumo::statusmon
