// One fixture set for the private-profile reader, run against the posix backend natively
// and against GetPrivateProfileStringA under wine, so that the two agree.
#include "platform/ini_file.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace vumo::platform {
namespace {

// The same key appears in two sections with different values, which shows that a lookup stays
// within its section. The last lines end in a bare LF, and one section name has blanks inside its
// brackets.
const char kFixture[] = "; translation file\r\n"
                        "[Printing_Status_Dialog]\r\n"
                        "Printing...=Drucken...\r\n"
                        "  Loading paper...  =   Papier wird geladen   \r\n"
                        "Empty=\r\n"
                        "EQUALS=a=b=c\r\n"
                        "Quoted=\"  inner  \"\r\n"
                        "Long=0123456789abcdef\r\n"
                        "Dup=first\r\n"
                        "Dup=second\r\n"
                        "\r\n"
                        "[language_monitor]\r\n"
                        "Printing...=Impression...\r\n"
                        "Temperature=Temperatur\n"
                        "[  Spaced Section  ]\n"
                        "key=spaced\n";

struct IniFixture : ::testing::Test {
    std::filesystem::path file;
    void SetUp() override
    {
        // The test's own name is part of the file name, so tests running at the same time do not
        // overwrite or delete each other's file.
        file = std::filesystem::temp_directory_path() /
            ("vumo_ini_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
        // Binary mode keeps the mixed line ends exactly as written. The stream is a temporary that
        // closes at the end of the statement, so the file is complete before the first read.
        std::ofstream(file, std::ios::binary) << kFixture;
    }
    // Removing a file that is already gone is not an error, so a test may delete it earlier.
    void TearDown() override { std::filesystem::remove(file); }
    std::string Read(const char* section, const char* key, size_t capacity = 1024)
    {
        // The fallback differs from every value in the fixture, so a missing key can be told from
        // a key with an empty value.
        return ReadProfileString(file.string(), section, key, "<none>", capacity);
    }
};

TEST_F(IniFixture, RulesOfThePrivateProfileReader)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // A quoted value keeps its inner blanks, while blanks around an unquoted one are removed.
    const Case cases[] = {
        {"Printing_Status_Dialog", "Printing...", "Drucken..."},
        {"PRINTING_STATUS_DIALOG", "printing...", "Drucken..."}, // names ignore case
        {"Printing_Status_Dialog", "PRINTING...", "Drucken..."},
        {"Printing_Status_Dialog", "Loading paper...", "Papier wird geladen"}, // blanks removed
        {"Printing_Status_Dialog", "Empty", ""},                               // present but empty
        {"Printing_Status_Dialog", "Equals", "a=b=c"},                         // after the first '='
        {"Printing_Status_Dialog", "Quoted", "  inner  "},                     // one pair of quotes removed
        {"Printing_Status_Dialog", "Dup", "first"},                            // the first entry counts
        {"Printing_Status_Dialog", "Missing", "<none>"},
        {"LANGUAGE_MONITOR", "Printing...", "Impression..."},
        {"LANGUAGE_MONITOR", "temperature", "Temperatur"}, // LF line ends too
        {"Spaced Section", "key", "spaced"},
        {"Nowhere", "Printing...", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST_F(IniFixture, ValueIsCutToTheCallersBuffer)
{
    // The capacity includes the terminating zero: 5 leaves four characters, and 17 is just enough
    // for all sixteen. The fallback is cut in the same way, so 4 leaves "<no".
    EXPECT_EQ(Read("Printing_Status_Dialog", "Long", 5), "0123");
    EXPECT_EQ(Read("Printing_Status_Dialog", "Long", 17), "0123456789abcdef");
    EXPECT_EQ(Read("Printing_Status_Dialog", "Missing", 4), "<no");
}

TEST_F(IniFixture, MissingFileGivesTheFallback)
{
    std::filesystem::remove(file);
    // A file that does not exist is treated like a missing key and raises no error.
    EXPECT_EQ(Read("Printing_Status_Dialog", "Printing..."), "<none>");
}

} // namespace
} // namespace vumo::platform
