// The cleaning reminder's pictures, title and message per model group.
#include "statusmon/model/clean_reminder.h"
#include "link/model_catalogue.h"
#include <gtest/gtest.h>

namespace vumo::statusmon {
namespace {

// Texts that show which string went where and that the count was filled in.
std::string Text(unsigned id)
{
    // The count is written as %d in three of the texts, so an expected 7 in the message proves
    // that the placeholder was filled in that string. An identifier without a case gives an empty
    // text and leaves a visible gap.
    switch (id) {
    case IDS_CLEAN_KIT: return "KIT";
    case IDS_CLEAN_CARD_PATH: return "PATH%d";
    case IDS_CLEAN_CARD_COUNT: return "CARDS%d";
    case IDS_CLEAN_ROLL_COUNT: return "PRINTS%d";
    case IDS_CLEAN_CONFIRM: return "OK?";
    default: return "";
    }
}

TEST(CleanReminder, MessagePerModelGroup)
{
    struct Case {
        uint32_t model;
        const char* picture;
        std::string message;
    };
    // The count 7 goes into both card texts. Models 50 and 81 have no kit text but keep its blank
    // lines, which gives four newlines between PATH7 and OK, while 69 and 47 drop the kit together
    // with its separator. Model 0 shows that the kit text does not depend on there being a
    // picture.
    const Case cases[] = {
        {39, "clnFAQ.bmp", "PRINTS7\n\n  -- KIT\n\n  -- OK?"},
        {50, "", "CARDS7\n\nPATH7\n\n\n\n  -- OK?"},
        {20, "clnFAL.bmp", "CARDS7\n\nPATH7\n\n  -- KIT\n\n  -- OK?"},
        {69, "", "PRINTS7\n\n  -- OK?"},
        {47, "clnM47.bmp", "PRINTS7\n\n  -- OK?"},
        {1, "clnFAA.bmp", "PRINTS7\n\n  -- KIT\n\n  -- OK?"},
        {0, "", "PRINTS7\n\n  -- KIT\n\n  -- OK?"},
        {81, "", "CARDS7\n\nPATH7\n\n\n\n  -- OK?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanPictureFile(c.model), c.picture) << c.model;
        EXPECT_EQ(CleanMessage(c.model, 7, Text), c.message) << c.model;
    }
}

TEST(CleanReminder, PicturesOfEveryGroup)
{
    // The last two entries, 19 and 82, expect an empty name, which is how a model without a
    // picture is reported.
    const std::pair<uint32_t, const char*> cases[] = {
        {16, "clnFAA.bmp"}, {12, "clnM03.bmp"}, {18, "clnFAE.bmp"}, {22, "clnFAF.bmp"},
        {46, "clnFAL.bmp"}, {24, "clnFAM.bmp"}, {40, "clnFAK.bmp"}, {31, "clnFAN.bmp"},
        {41, "clnFAS.bmp"}, {57, "clnM57.bmp"}, {60, "clnFAP.bmp"}, {62, "clnM61.bmp"},
        {65, "clnFAZ.bmp"}, {71, "clnFBE.bmp"}, {19, ""},           {82, ""}};
    for (auto [model, file] : cases) EXPECT_EQ(CleanPictureFile(model), file) << model;
}

TEST(CleanReminder, TitleNamesCardModelsByCatalogue)
{
    // Model 20 takes the catalogue's name and ignores the caller's, while 39 returns the caller's
    // name unchanged.
    EXPECT_EQ(CleanDisplayName(20, "My printer"), link::GetModelInfo(20).szModelName);
    EXPECT_EQ(CleanTitle("Cleaning", CleanDisplayName(20, "My printer")), "Cleaning:  M20");
    EXPECT_EQ(CleanDisplayName(39, "My printer"), "My printer");
}

TEST(CleanReminder, OnlyTheIntegerPlaceholderIsFilled)
{
    // Only the first integer conversion is filled, and a later one stays as text. A conversion of
    // another kind is copied and the search goes on, so "%ls then %lu" fills the second. A doubled
    // percent sign becomes a single one. In "%8.5d|" the precision first makes 00400, then the
    // width of 8 adds three blanks in front.
    const std::pair<const char*, const char*> cases[] = {
        {"after %d cards", "after 400 cards"},
        {"no placeholder", "no placeholder"},
        {"%s and %n stay, %d fills", "%s and %n stay, 400 fills"},
        {"100%% after %5d", "100% after   400"},
        {"%d then %d", "400 then %d"},
        {"%-5u|", "400  |"},
        {"%04i", "0400"},
        {"trailing %", "trailing %"},
        // Length modifiers, sign flags and precision belong to the integer placeholder too.
        {"%ld cards", "400 cards"},
        {"%lu|%d", "400|%d"},
        {"%hd", "400"},
        {"%lli", "400"},
        {"%+d", "+400"},
        {"% d", " 400"},
        {"%.5d", "00400"},
        {"%8.5d|", "   00400|"},
        {"%-+6d|", "+400  |"},
        {"%ls then %lu", "%ls then 400"},
    };
    for (auto [fmt, want] : cases) EXPECT_EQ(FormatOneInt(fmt, 400), want) << fmt;
}

} // namespace
} // namespace vumo::statusmon
