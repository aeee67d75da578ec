// The translation seam of the error texts: texts are designed in English and looked up,
// with the English text as the key, in a section of a translation file.
#pragma once
#include <string>
#include <utility>

namespace vumo::errors {

// The section that holds the error texts and the error dialog's texts.
inline constexpr char kMonitorSection[] = "LANGUAGE_MONITOR";

// Looks up the translation of an English text. Contract: returns `english` unchanged
// when there is no translation (no file, no section, no entry, or an empty value);
// never fails. The status monitor adapts its translation class to this interface.
class ITextTranslator {
public:
    virtual ~ITextTranslator() = default;
    virtual std::string Translate(const std::string& section, const std::string& english) = 0;
};

// The translator of a system without translation files: every text stays English.
class IdentityTranslator final : public ITextTranslator {
public:
    std::string Translate(const std::string&, const std::string& english) override { return english; }
};

// The translator of one translation file in the private-profile format. A text longer than
// 1023 characters is cut there, translated or not.
class CFileTranslator final : public ITextTranslator {
public:
    explicit CFileTranslator(std::string path) : m_path(std::move(path)) { }
    std::string Translate(const std::string& section, const std::string& english) override;

private:
    std::string m_path;
};

// The lookup of CFileTranslator: the value of `english` in `section` of the file at `path`,
// or `english` itself (cut to 1023 characters) when there is none.
std::string TranslateFromFile(const std::string& path, const std::string& section, const std::string& english);

// A numbered text: the English text of string-table entry `id`, translated in the
// monitor section; an id without an entry gives an empty text.
std::string TranslatedString(ITextTranslator& translator, unsigned id);

// An English text translated in the monitor section (an empty text stays empty).
std::string TranslatedText(ITextTranslator& translator, const std::string& english);

} // namespace vumo::errors
