// The translator: file name rule, lookups with their fall-backs, numbered texts.
#include "statusmon/model/multi_lang.h"
#include "platform/osinfo.h"
#include "statusmon/model/status_presenter.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace vumo::statusmon {
namespace {

// Checks how CMultiLang turns English texts into those of a language file, and that the English
// text comes back when the file, section or entry gives nothing. The fixture writes a small ini
// file named after the running test, so two tests do not share one, and deletes it afterwards. A
// lookup needs the file set first and then the section, except Translate, which names its section
// itself. The last test pins file names and language codes.
struct MultiLangFixture : ::testing::Test {
    std::filesystem::path file;
    void SetUp() override
    {
        file = std::filesystem::temp_directory_path() /
            (std::string("vumo_lang_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
        std::ofstream(file, std::ios::binary) << "[Printing_Status_Dialog]\n"
                                                 "PRINTING...=Drucken...\n"
                                                 "Sending data...=\n"
                                                 "[LANGUAGE_MONITOR]\n"
                                                 "Printer temperature=Druckertemperatur\n";
    }
    void TearDown() override { std::filesystem::remove(file); }
};

TEST_F(MultiLangFixture, LookupsFallBackToTheKey)
{
    CMultiLang ml;
    EXPECT_TRUE(ml.SetLangFile(file.string()));
    EXPECT_TRUE(ml.SetSection(kStatusSection));
    EXPECT_EQ(ml.GetString("Printing..."), "Drucken...");          // key compared without case
    EXPECT_EQ(ml.GetString("Sending data..."), "Sending data..."); // empty value: English
    EXPECT_EQ(ml.GetString("Ribbon out!"), "Ribbon out!");
    EXPECT_EQ(ml.GetString(""), "");
    // The translator interface of the error texts reads any section of the same file.
    EXPECT_EQ(ml.Translate("LANGUAGE_MONITOR", "Printer temperature"), "Druckertemperatur");
    // The key exists in the file, but only in the other section, and the lookup does not go on
    // there.
    EXPECT_EQ(ml.Translate("LANGUAGE_MONITOR", "Printing..."), "Printing...");
}

TEST_F(MultiLangFixture, NumberedTexts)
{
    CMultiLang ml;
    ml.SetLangFile(file.string());
    ml.SetSection("LANGUAGE_MONITOR");
    EXPECT_EQ(ml.GetStringById(230), "Druckertemperatur");
    EXPECT_FALSE(ml.GetStringById(231).empty());
    EXPECT_EQ(ml.GetStringById(199), ""); // no such string
    // A loader passed in supplies the English text for a number: 7 gives "Printer temperature",
    // which is then looked up like any other key.
    CMultiLang custom([](unsigned id) { return id == 7 ? std::string("Printer temperature") : std::string(); });
    custom.SetLangFile(file.string());
    custom.SetSection("LANGUAGE_MONITOR");
    EXPECT_EQ(custom.GetStringById(7), "Druckertemperatur");
}

TEST(MultiLang, MissingFileOrSectionKeepsEnglish)
{
    CMultiLang ml;
    EXPECT_FALSE(ml.SetLangFile(""));
    EXPECT_FALSE(ml.SetLangFile("/nonexistent/dir/Vmgerabc.ini"));
    EXPECT_STREQ(ml.LangFile(), "/nonexistent/dir/Vmgerabc.ini"); // kept all the same
    EXPECT_FALSE(ml.SetSection(""));
    EXPECT_EQ(ml.GetString("Printing..."), "Printing...");
    const std::string longKey(1500, 'x');
    // The fall-back hands back at most 1023 characters, so a longer key is not returned whole.
    EXPECT_EQ(ml.GetString(longKey).size(), 1023u);
}

TEST(MultiLang, FileNameRule)
{
    EXPECT_EQ(StatusLangFileName("D", "ger", "abc"), platform::JoinPath("D", "Vmgerabc.ini"));
    EXPECT_EQ(StatusLangFileName("D", "eng", ""), platform::JoinPath("D", "Vmeng.ini"));
    EXPECT_EQ(platform::PrinterDriverDirectory(),
              platform::JoinPath(platform::SystemDirectory(), "spool/drivers/x64/3"));
    // The language codes the file name uses, Chinese sub-language 3 falling back to English.
    EXPECT_EQ(platform::LanguageCodeOf(0x0C04), "eng");
    // The low 10 bits hold the language and the bits above them the sub-language: 0x0804 is
    // language 4, sub-language 2, where 0x0C04 has sub-language 3.
    EXPECT_EQ(platform::LanguageCodeOf(0x0804), "chs");
    EXPECT_EQ(platform::LanguageCodeOf(0x0407), "ger");
}

} // namespace
} // namespace vumo::statusmon
