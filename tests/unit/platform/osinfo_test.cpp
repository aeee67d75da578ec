// Operating-system facts: the version-code and language-code tables, and path joining.
#include "platform/osinfo.h"
#include <gtest/gtest.h>

using namespace vumo::platform;

// Checks the lookups that turn a system version and a language id into the program's own codes,
// and the joining of path parts. Fixed tables cover the mappings; two further tests feed in the
// values of the running system.
TEST(OsVersionCode, Table)
{
    struct Case {
        uint32_t platformId, major, minor;
        uint16_t code;
    };
    // The rows sit on both sides of the borders: on platform 1, minor 9 gives 1 but 10 gives 3.
    // Unknown platforms and NT 3.51 give 0, even with major version 10.
    const Case cases[] = {
        {1, 4, 90, 4}, {1, 4, 0, 1},  {1, 4, 9, 1},  {1, 4, 10, 3}, {1, 4, 50, 3}, {2, 10, 0, 15},
        {2, 7, 0, 15}, {2, 6, 3, 15}, {2, 6, 2, 15}, {2, 6, 1, 13}, {2, 6, 0, 11}, {2, 5, 1, 9},
        {2, 5, 0, 9},  {2, 4, 0, 2},  {2, 3, 51, 0}, {0, 10, 0, 0}, {3, 6, 1, 0},
    };
    for (const Case& c : cases) {
        OsVersion v{c.platformId, c.major, c.minor, 0};
        EXPECT_EQ(OsVersionCode(v), c.code) << c.platformId << " " << c.major << "." << c.minor;
    }
}

TEST(OsVersionCode, ThisSystemIsAModernNtSystem)
{
    OsVersion v;
    ASSERT_TRUE(QueryOsVersion(v));
    EXPECT_EQ(v.platformId, 2u);
    // 13 is the table's code for version 6.1, so that is the oldest system accepted here.
    EXPECT_GE(CurrentOsVersionCode(), 13);
}

TEST(LanguageCode, Table)
{
    struct Case {
        uint16_t id;
        const char* code;
    };
    // Arabic goes by the primary language in the low ten bits, so 0x3801 matches like 0x0401.
    // Chinese needs the full id: 0x0C04 falls back to "eng".
    const Case cases[] = {
        {0x0401, "ara"}, {0x3801, "ara"}, {0x0404, "cht"}, {0x0804, "chs"}, {0x0C04, "eng"}, {0x1004, "eng"},
        {0x0407, "ger"}, {0x0807, "ger"}, {0x0C0A, "spn"}, {0x040C, "frn"}, {0x0410, "ita"}, {0x0411, "jpn"},
        {0x0412, "krn"}, {0x0415, "pol"}, {0x0416, "prt"}, {0x0816, "prt"}, {0x0419, "rus"}, {0x0421, "ido"},
        {0x0429, "prs"}, {0x0409, "eng"}, {0x0413, "eng"}, {0x0000, "eng"},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageCodeOf(c.id), c.code) << std::hex << c.id;
}

TEST(LanguageCode, UserLanguageMapsToACode)
{
    EXPECT_EQ(LanguageCodeOf(UserUiLanguageId()).size(), 3u);
}

TEST(JoinPath, OneSeparatorOfThisBackend)
{
    const std::string s(1, PathSeparator());
    EXPECT_EQ(JoinPath("a", "b"), "a" + s + "b");
    EXPECT_EQ(JoinPath("a/", "/b"), "a" + s + "b");
    EXPECT_EQ(JoinPath("a\\", "spool\\drivers/x64"), "a" + s + "spool" + s + "drivers" + s + "x64");
    // An empty second part adds no trailing separator.
    EXPECT_EQ(JoinPath("a", ""), "a");
}

TEST(SystemDirectory, IsNotEmpty)
{
    EXPECT_FALSE(SystemDirectory().empty());
}
