// The updater's translation table: the built-in text, section and key rules, language and
// system classification.
#include "fwupdater/model/lang_table.h"
#include "platform/wide_text.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vumo::fwupdater {
namespace {

// Emits the low byte of each character before the high byte, giving little-endian UTF-16 without a
// byte order mark: the sharp s, U+00DF, becomes DF 00. Two bytes per character are enough because
// the texts here stay below U+10000.
std::vector<unsigned char> Utf16(const std::wstring& text)
{
    std::vector<unsigned char> bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    return bytes;
}

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each odd line serves a test: Note holds "Model:=" inside its value, Empty has no value, and
// Close occurs in three sections. The last section has no closing line end, so reading its value
// has to stop at the end of the buffer.
const std::wstring kText =
    L"[eng]\r\nClose=Close\r\n"
    L"[ger]\r\nClose=Schlie\u00dfen\r\nUpdate=Aktualisieren\r\nNote=see Model:=here\r\nEmpty=\r\nTXT_7=Sieben\r\n"
    L"[frn]\r\nClose=Fermer";

struct LangTable : ::testing::Test {
    // Resource 7 is the one id with a text; other ids give an empty string. Text() can therefore
    // be seen falling back to the resource in one case and to the key itself in the other.
    CLangTable table{[](unsigned id) { return id == 7 ? std::wstring(L"Seven") : std::wstring(); }};
    void SetUp() override
    {
        // LoadLangText takes the length in bytes, which is twice the number of characters in
        // kText.
        const auto bytes = Utf16(kText);
        ASSERT_TRUE(table.LoadLangText(bytes.data(), bytes.size()));
    }
};

TEST_F(LangTable, LooksKeysUpInTheSelectedSection)
{
    ASSERT_TRUE(table.SelectLanguage(L"ger"));
    EXPECT_EQ(table.Text(L"Close"), L"Schlie\u00dfen");
    EXPECT_EQ(table.Text(L"Update"), L"Aktualisieren");
    EXPECT_EQ(table.Text(L"Model:"), L"Model:"); // only inside another line's value
    EXPECT_EQ(table.Text(L"Empty"), L"Empty");   // empty value: the key
    // Fermer is a value of the French section and no key of the German one, so the key comes back.
    EXPECT_EQ(table.Text(L"Fermer"), L"Fermer");
    EXPECT_EQ(table.Text(L"TXT_7", 7), L"Sieben");
    EXPECT_EQ(table.Text(L"TXT_8", 7), L"Seven"); // missing key: the string resource
    ASSERT_TRUE(table.SelectLanguage(L"frn"));    // the last section runs to the end
    EXPECT_EQ(table.Text(L"Close"), L"Fermer");
    // Update exists in the German section alone; a lookup that left the selected section would
    // return Aktualisieren.
    EXPECT_EQ(table.Text(L"Update"), L"Update");
}

TEST_F(LangTable, MissingSectionLeavesEnglish)
{
    // The call returns false, yet m_szLang keeps the code that was asked for. Lookups then give
    // the key or the resource text, not the text of a neighbouring section.
    EXPECT_FALSE(table.SelectLanguage(L"jpn"));
    EXPECT_EQ(table.m_szLang, L"jpn");
    EXPECT_EQ(table.Text(L"Close"), L"Close");
    EXPECT_EQ(table.Text(L"TXT_7", 7), L"Seven");
}

TEST(LangTableFile, WithoutBuiltInTextTheIniFileIsRead)
{
    const auto path = std::filesystem::temp_directory_path() / "vumo_lang_table_test.ini";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // SetFile reads it. The text is single-byte here, unlike the UTF-16 of the built-in table.
    std::ofstream(path, std::ios::binary) << "[ger]\r\nClose=Schliessen\r\n";
    CLangTable table;
    EXPECT_TRUE(table.SetFile(platform::Utf8ToWide(path.string())));
    table.SelectLanguage(L"ger");
    EXPECT_EQ(table.Text(L"Close"), L"Schliessen");
    EXPECT_EQ(table.Text(L"Open"), L"Open");
    std::filesystem::remove(path);
    // After the failed SetFile, Close yields its key again instead of the Schliessen found
    // earlier.
    EXPECT_FALSE(table.SetFile(L"/nonexistent/vumo.ini"));
    EXPECT_EQ(table.Text(L"Close"), L"Close");
}

TEST(LangClassification, LanguageIndexAndCode)
{
    // The sublanguage matters for Chinese: 0x0404 and 0x0804 have their own indexes, while 0x0C04
    // and 0x1004 become English. For German it does not: 0x0407 and 0x0807 both give 5. Unlisted
    // languages and 0 end at English.
    struct Case {
        uint16_t langId;
        int index;
        const wchar_t* code;
    } cases[] = {
        {0x0409, 1, L"eng"},  {0x0404, 2, L"cht"},  {0x0804, 3, L"chs"},  {0x0C04, 1, L"eng"},  {0x1004, 1, L"eng"},
        {0x040C, 4, L"frn"},  {0x0407, 5, L"ger"},  {0x0807, 5, L"ger"},  {0x0410, 6, L"ita"},  {0x0C0A, 7, L"spn"},
        {0x0411, 8, L"jpn"},  {0x0412, 9, L"krn"},  {0x0416, 10, L"prt"}, {0x0419, 11, L"rus"}, {0x0415, 12, L"pol"},
        {0x0429, 13, L"prs"}, {0x0421, 14, L"ido"}, {0x0401, 15, L"ara"}, {0x0413, 1, L"eng"},  {0, 1, L"eng"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLangTable::LangIndexOf(c.langId), c.index) << std::hex << c.langId;
        // The text starts with Vm because LangCode appends to what it is given and does not
        // replace it.
        std::wstring text = L"Vm";
        CLangTable::LangCode(c.index, text);
        EXPECT_EQ(text, std::wstring(L"Vm") + c.code);
    }
    std::wstring text;
    CLangTable::LangCode(99, text);
    EXPECT_EQ(text, L"eng");
}

TEST(LangClassification, OperatingSystemClass)
{
    // The same version can fall into several classes: 5.1 is 6 on its own, 7 with 0x40 in the
    // fourth field and 9 with the last field set.
    struct Case {
        OsFacts os;
        int cls;
    } cases[] = {
        {{1, 4, 0}, 1},  {{1, 4, 10}, 3},          {{1, 4, 90}, 4}, {{1, 4, 91}, 3},
        {{2, 4, 0}, 2},  {{2, 5, 0}, 5},           {{2, 5, 1}, 6},  {{2, 5, 1, 0x40}, 7},
        {{2, 5, 2}, 8},  {{2, 5, 1, 0, true}, 9},  {{2, 6, 0}, 10}, {{2, 6, 0, 0, true}, 11},
        {{2, 6, 1}, 12}, {{2, 6, 1, 0, true}, 13}, {{2, 6, 3}, 14}, {{2, 10, 0, 0, true}, 15},
        {{2, 3, 51}, 0}, {{0, 3, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLangTable::OsClassOf(c.os), c.cls) << c.os.platformId << " " << c.os.major << "." << c.os.minor;
}

TEST(LangClassification, OldSystemsAskTheDefaultLanguageId)
{
    // Counts the calls of ui, since the returned language alone would not show whether it was
    // asked.
    int uiAsked = 0;
    auto ui = [&]() -> std::optional<uint16_t> {
        ++uiAsked;
        return uint16_t(0x0407);
    };
    auto def = [] { return uint16_t(0x040C); };
    EXPECT_EQ(CLangTable::DetectLanguage(2, ui, def), 4); // NT 4: the default language id
    EXPECT_EQ(uiAsked, 0);
    EXPECT_EQ(CLangTable::DetectLanguage(15, ui, def), 5);
    EXPECT_EQ(uiAsked, 1);
    // With no answer from ui, class 15 falls back to def: 0x040C is French, index 4.
    EXPECT_EQ(CLangTable::DetectLanguage(
                  15, [] { return std::optional<uint16_t>(); }, def),
              4);
}

} // namespace
} // namespace vumo::fwupdater
