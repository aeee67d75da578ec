// The translations of the fourteen languages: every text of the template translated or listed
// as left English, placeholders, numbers, names and accelerators kept, and the generated files
// read back by the programs' readers in each language's code page.
#include "fwupdater/model/lang_table.h"
#include "platform/ini_file.h"
#include "platform/osinfo.h"
#include "platform/wide_text.h"
#include "resources/string_table.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kSources = VUMO_SOURCE_DIR "/resources/lang/";
const std::string kGenerated = VUMO_LANG_DIR "/";
const char* const kSections[] = {"Printing_Status_Dialog", "LANGUAGE_MONITOR", "fwupdater"};

// The ANSI code page Windows gives a user of each language.
const std::map<std::string, unsigned> kCodePages = {
    {"ara", 1256}, {"cht", 950}, {"chs", 936},  {"ger", 1252}, {"spn", 1252}, {"frn", 1252}, {"ita", 1252},
    {"jpn", 932},  {"krn", 949}, {"pol", 1250}, {"prt", 1252}, {"rus", 1251}, {"ido", 1252}, {"prs", 1256}};

using Entries = std::map<std::string, std::map<std::string, std::string>>; // section -> key -> value

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// A UTF-8 source or the template: "[section]", "key=value", ";" comments; a value in double
// quotes keeps its blanks.
Entries ParseSource(const std::string& path)
{
    Entries out;
    std::istringstream in(ReadAll(path));
    std::string line, section;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            section = t.substr(1, t.size() - 2);
            out[section];
            continue;
        }
        const size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string value = Trim(t.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        out[section][Trim(t.substr(0, eq))] = value;
    }
    return out;
}

std::multiset<std::string> Tokens(const std::string& text, const std::regex& re)
{
    std::multiset<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

struct Translations : ::testing::Test {
    Entries tmpl = ParseSource(kGenerated + "template.ini");
    Entries left = ParseSource(kSources + "left_english.txt");

    bool LeftEnglish(const std::string& lang, const std::string& section, const std::string& key)
    {
        return left[section].count(key) || left[section + ":" + lang].count(key);
    }
};

TEST_F(Translations, CodePagesOfTheLanguages)
{
    for (const auto& [lang, cp] : kCodePages) EXPECT_EQ(vumo::platform::LanguageCodePage(lang), cp) << lang;
    EXPECT_EQ(vumo::platform::LanguageCodePage("eng"), 1252u);
    EXPECT_EQ(vumo::platform::LanguageCodePage("xyz"), 1252u);
}

TEST_F(Translations, TemplateHoldsWhatTheDialogsShow)
{
    // A sample of each origin: dialog templates, presenters, string tables, catalogue, updater.
    const std::pair<const char*, const char*> shown[] = {
        {"Printing_Status_Dialog", "Printer:"},
        {"Printing_Status_Dialog", "Document:"},
        {"Printing_Status_Dialog", "Printing..."},
        {"Printing_Status_Dialog", "Loading paper..."},
        {"Printing_Status_Dialog", "Trying to re-connect to device..."},
        {"LANGUAGE_MONITOR", "Printer error"},
        {"LANGUAGE_MONITOR", "Cut the paper"},
        {"LANGUAGE_MONITOR", "&Next >"},
        {"LANGUAGE_MONITOR", "&Help"},
        {"LANGUAGE_MONITOR", "Keep the job and decide later"},
        {"LANGUAGE_MONITOR", "Warning"},
        {"LANGUAGE_MONITOR", "Step 1: Open the front cover of the printer."},
        {"LANGUAGE_MONITOR", "0500 Paper jam."},
        {"LANGUAGE_MONITOR", "Please turn off the power supply of printer."},
        {"fwupdater", "Firmware Updater"},
        {"fwupdater", "Automatic"},
        {"fwupdater", "Result"},
        {"fwupdater", "Firmware Updater - Finished"},
        {"fwupdater", "TXT_106"},
        {"fwupdater", "TXT_304"},
    };
    for (const auto& [section, key] : shown) EXPECT_TRUE(tmpl[section].count(key)) << section << ": " << key;
    for (const char* s : kSections) EXPECT_GT(tmpl[s].size(), 10u) << s;
}

TEST_F(Translations, EveryLanguageHasEveryTextWithItsCodesAndAccelerators)
{
    const std::regex placeholders(R"(%[-+ #0]*[0-9]*l?[dsuxXc])"), numbers(R"([0-9]+)");
    for (const auto& [lang, cp] : kCodePages) {
        Entries src = ParseSource(kSources + lang + ".txt");
        for (const char* section : kSections) {
            for (const auto& [key, unused] : tmpl[section]) {
                if (src[section].count(key) == 0 && !LeftEnglish(lang, section, key))
                    ADD_FAILURE() << lang << ".txt [" << section << "] lacks: " << key
                                  << " (translate it, or list it in left_english.txt)";
            }
            for (const auto& [key, value] : src[section]) {
                // A text translated ahead of the change that shows it (or left behind by a
                // rewording) is not read by any program until then: nothing to compare it with.
                if (tmpl[section].count(key) == 0) continue;
                // The updater's numbered texts: their English is the string table's (template comment).
                const std::string english = key.rfind("TXT_", 0) == 0
                    ? vumo::resources::UpdaterString(unsigned(std::stoul(key.substr(4))))
                    : key;
                EXPECT_FALSE(value.empty()) << lang << ": " << key;
                EXPECT_EQ(Tokens(value, placeholders), Tokens(english, placeholders)) << lang << ": " << key;
                EXPECT_EQ(Tokens(value, numbers), Tokens(english, numbers)) << lang << ": " << key << " = " << value;
                EXPECT_EQ(std::count(value.begin(), value.end(), '&'), std::count(english.begin(), english.end(), '&'))
                    << lang << ": " << key;
                const size_t amp = value.find('&');
                if (amp != std::string::npos)
                    EXPECT_TRUE(amp + 1 < value.size() && value[amp + 1] != ' ') << lang << ": " << key;
                for (const char* name : {"Vumo", "YMCKOK", "USB", "CR-80", "LCD"})
                    if (english.find(name) != std::string::npos)
                        EXPECT_NE(value.find(name), std::string::npos) << lang << ": " << key << " keeps " << name;
                if (std::string(section) == "fwupdater")
                    EXPECT_EQ(value.find_first_of("[\r\n"), std::string::npos) << lang << ": " << key;
            }
        }
    }
}

TEST_F(Translations, StatusMonitorFilesReadBackInTheirCodePage)
{
    for (const auto& [lang, cp] : kCodePages) {
        Entries src = ParseSource(kSources + lang + ".txt");
        for (const auto& [file, sections] : std::map<std::string, std::vector<std::string>>{
                 {"status.ini", {"Printing_Status_Dialog", "LANGUAGE_MONITOR"}},
                 {"errors.ini", {"LANGUAGE_MONITOR"}}}) {
            const std::string path = kGenerated + lang + "/" + file;
            for (const std::string& section : sections) {
                for (const auto& [key, value] : src[section]) {
                    if (tmpl[section].count(key) == 0) continue; // not shown yet: not written
                    const std::string bytes =
                        vumo::platform::ReadProfileString(path, section, key, "\x01missing", 1024);
                    ASSERT_NE(bytes, "\x01missing") << path << " [" << section << "] " << key;
                    EXPECT_EQ(vumo::platform::CodePageToUtf8(bytes, cp), value) << path << ": " << key;
                }
            }
        }
        // Nothing of the updater's section in the status monitor's files.
        EXPECT_EQ(vumo::platform::ReadProfileString(kGenerated + lang + "/status.ini", "fwupdater", "Update", "-", 64),
                  "-");
    }
}

TEST_F(Translations, StatusMonitorFilesAreInTheAnsiCodePageNotUtf8)
{
    // Bytes as GetPrivateProfileStringA hands them to the dialogs of each language.
    const struct {
        const char* lang;
        const char* key;
        std::string bytes;
    } cases[] = {
        {"ger", "Open the printer cover.",
         "\xD6"
         "ffnen Sie die Druckerabdeckung."},
        {"pol", "Cut the paper", "Obetnij papier"},
        {"rus", "Cancel this print job",
         "\xCE\xF2\xEC\xE5\xED\xE8\xF2\xFC \xFD\xF2\xEE \xE7\xE0\xE4\xE0\xED\xE8\xE5 \xEF\xE5\xF7\xE0\xF2\xE8"},
        {"jpn", "Retry", "\x8D\xC4\x8E\x8E\x8D\x73"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            vumo::platform::ReadProfileString(kGenerated + c.lang + "/status.ini", "LANGUAGE_MONITOR", c.key, "", 1024),
            c.bytes)
            << c.lang << ": " << c.key;
}

TEST_F(Translations, UpdaterTextReadsBackThroughItsTable)
{
    const std::string bytes = ReadAll(kGenerated + "fwupdater_lang.utf16");
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    for (const auto& [lang, cp] : kCodePages) {
        Entries src = ParseSource(kSources + lang + ".txt");
        vumo::fwupdater::CLangTable table;
        ASSERT_TRUE(table.LoadLangText(bytes.data(), bytes.size()));
        ASSERT_TRUE(table.SelectLanguage(vumo::platform::Utf8ToWide(lang))) << lang;
        for (const auto& [key, value] : src["fwupdater"])
            if (tmpl["fwupdater"].count(key))
                EXPECT_EQ(vumo::platform::WideToUtf8(table.Text(vumo::platform::Utf8ToWide(key))), value)
                    << lang << ": " << key;
    }
    vumo::fwupdater::CLangTable table;
    ASSERT_TRUE(table.LoadLangText(bytes.data(), bytes.size()));
    table.SelectLanguage(L"ger");
    EXPECT_EQ(table.Text(L"Update"), L"Aktualisieren");
    EXPECT_EQ(table.Text(L"Close"), L"Schlie\u00dfen");
    table.SelectLanguage(L"frn");
    EXPECT_EQ(table.Text(L"Automatic"), L"Automatique");
}

} // namespace
