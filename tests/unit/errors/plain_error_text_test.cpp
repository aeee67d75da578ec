// The plain headline of a code for a model.
#include "errors/plain_error_text.h"
#include "platform/osinfo.h"
#include <gtest/gtest.h>

using namespace vumo::errors;

// Checks the path from a model and raw code to one translated headline: the code is adjusted,
// looked up in the model's table, and the text passed through a translator. A failed lookup must
// return false and leave the caller's string alone. The later tests replace the model lists and
// the translator to show that both are really used.
TEST(PlainErrorText, HeadlineWithoutAdvice)
{
    struct Case {
        uint32_t model;
        uint32_t code;
        const char* headline;
    };
    // An empty headline marks a lookup that must fail. The same code reads differently per model:
    // 0x00000500 is a card jam for model 20 and a front paper jam for model 75. In "Control Error
    // 13." the number equals the low byte 0x0D in decimal.
    const Case cases[] = {
        {29, 0x00008008, "Tray missing!"},
        {35, 0x00008008, "Paper box missing!"},
        {20, 0x00000500, "0500 Card jam."},
        {75, 0x00000500, "0500 Front Paper Jam 01."},
        {39, 0x00000501, "Paper Jam 01."},
        {71, 0x0000010D, "Control Error 13."},
        {1, 0x00000017, "Printer has no response."}, // no link headline here
        {29, 0x00008000, "Paper out or paper low."}, // models 27 to 31
        {41, 0x00030000, "Paper Jam!"},              // row 0x10030000
        {41, 0x00030200, "Paper jam occurred and removed successfully!"},
        {41, 0x00030400, ""}, // keeps 0x00030400, which table B does not carry
        {35, 0x00030400, "Paper Jam in paper path (03)."},
    };
    IdentityTranslator tr;
    for (const Case& c : cases) {
        // The preset text makes an unwanted write visible when the lookup fails.
        std::string out = "untouched";
        const bool found = GetPlainErrorText(c.model, c.code, out, tr);
        if (*c.headline) {
            EXPECT_TRUE(found) << c.model << " " << std::hex << c.code;
            EXPECT_EQ(out, c.headline) << c.model << " " << std::hex << c.code;
        } else {
            EXPECT_FALSE(found) << c.model << " " << std::hex << c.code;
            EXPECT_EQ(out, "untouched");
        }
    }
}

TEST(PlainErrorText, ZeroAndMissingCodesLeaveTheBuffer)
{
    IdentityTranslator tr;
    for (uint32_t code : {0u, 0x00012345u, 0x00000100u}) {
        std::string out = "untouched";
        EXPECT_FALSE(GetPlainErrorText(1, code, out, tr)) << std::hex << code;
        EXPECT_EQ(out, "untouched");
    }
}

TEST(PlainErrorText, OtherModelLists)
{
    // The updater counts model 83 among the card models and adds bit 28 for model 70.
    const uint32_t cards[] = {20, 83};
    const uint32_t jams[] = {70};
    // The order matters: card models first, then the models that get bit 28.
    const PlainTextModelLists lists{cards, jams};
    IdentityTranslator tr;
    std::string out;
    ASSERT_TRUE(GetPlainErrorText(83, 0x00000500, out, tr, lists));
    EXPECT_EQ(out, "0500 Card jam.");
    // With model 70 in the jam list, 0x00030200 becomes 0x10030200 and gives the headline that
    // model 41 gets by default.
    ASSERT_TRUE(GetPlainErrorText(70, 0x00030200, out, tr, lists));
    EXPECT_EQ(out, "Paper jam occurred and removed successfully!");
    // With the default lists model 83 gets the paper wording, so the card wording above came from
    // the list passed in.
    ASSERT_TRUE(GetPlainErrorText(83, 0x00000500, out, tr));
    EXPECT_EQ(out, "0500 Paper jam.");
}

namespace {
// Joins the section and the English text with a colon, so the result shows which section the
// lookup asked for.
class UpperTranslator final : public ITextTranslator {
public:
    std::string Translate(const std::string& section, const std::string& english) override
    {
        return section + ":" + english;
    }
};
} // namespace

TEST(PlainErrorText, TranslatedInTheMonitorSection)
{
    UpperTranslator tr;
    std::string out;
    ASSERT_TRUE(GetPlainErrorText(1, 0x00000008, out, tr));
    EXPECT_EQ(out, "LANGUAGE_MONITOR:Tray missing!");
}

TEST(PlainErrorText, LanguageFileName)
{
    const std::string dir = "drivers";
    // The file name is "vm", the language code, the suffix and ".ini" run together, placed inside
    // the given directory.
    EXPECT_EQ(PlainErrorLanguageFile(dir, "ger", "qat"), vumo::platform::JoinPath(dir, "vmgerqat.ini"));
    EXPECT_NE(PlainErrorLanguageFile(dir, "ger", "qat").find("vmgerqat.ini"), std::string::npos);
}
