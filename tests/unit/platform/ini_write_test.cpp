// Writing the private-profile file: the posix backend natively and WritePrivateProfileStringW
// under wine run the same cases, so that both agree on what a reader sees afterwards.
#include "platform/ini_file.h"
#include "platform/wide_text.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vumo::platform {
namespace {

// Writes, replaces and deletes keys in a throw-away ini file and reads them back through
// ReadProfileStringW, so the tests judge what a reader sees rather than the exact layout. SetUp
// picks a file name per test and makes sure no such file exists; a test then either lets the first
// write create it or lays down raw content with Put. Get answers <missing> for an absent key,
// which keeps absent apart from empty.
struct IniWrite : ::testing::Test {
    std::filesystem::path file;
    std::wstring path;
    void SetUp() override
    {
        file = std::filesystem::temp_directory_path() /
            ("vumo_iniw_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
        // A file left by an earlier run under the same name would bring its old keys into the
        // test.
        std::filesystem::remove(file);
        path = file.wstring();
    }
    void TearDown() override
    {
        std::error_code ec;
        // A read-only file cannot be deleted on Windows, so write permission is given back first.
        // The error code overloads keep a file that was never created from throwing here.
        std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove(file, ec);
    }
    // Binary mode keeps the \r\n in the text as written; text mode on Windows would turn it into
    // \r\r\n.
    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::wstring Get(const wchar_t* section, const wchar_t* key)
    {
        return ReadProfileStringW(path, section, key, L"<missing>", 512);
    }
};

TEST_F(IniWrite, CreatesFileAndSectionAndReplacesInPlace)
{
    ASSERT_TRUE(WriteProfileStringW(path, L"Package1", L"MainImage", L"main.bin"));
    EXPECT_EQ(Get(L"Package1", L"MainImage"), L"main.bin");

    ASSERT_TRUE(WriteProfileStringW(path, L"Package1", L"MainWait", L"25"));
    // Section and key differ from the stored names in case alone and have to hit the existing
    // entry, so the read below finds other.bin under the original spelling.
    ASSERT_TRUE(WriteProfileStringW(path, L"package1", L"mainimage", L"other.bin"));
    ASSERT_TRUE(WriteProfileStringW(path, L"Package2", L"MainImage", L"two.bin"));
    EXPECT_EQ(Get(L"Package1", L"MainImage"), L"other.bin");
    EXPECT_EQ(Get(L"Package1", L"MainWait"), L"25");
    EXPECT_EQ(Get(L"Package2", L"MainImage"), L"two.bin");
}

TEST_F(IniWrite, KeepsOtherSectionsCommentsAndNewKeysLandInTheirSection)
{
    Put("; package of the bench\r\n[Package1]\r\nModelName=M54\r\n\r\n[Package2]\r\nModelName=M19\r\n");
    // Package1 is followed by a blank line and another section. A key appended at the end of the
    // file would belong to Package2, which the second check rules out.
    ASSERT_TRUE(WriteProfileStringW(path, L"Package1", L"TableChoice", L"1"));
    EXPECT_EQ(Get(L"Package1", L"TableChoice"), L"1");
    EXPECT_EQ(Get(L"Package2", L"TableChoice"), L"<missing>");
    EXPECT_EQ(Get(L"Package1", L"ModelName"), L"M54");
    EXPECT_EQ(Get(L"Package2", L"ModelName"), L"M19");
    std::stringstream all;
    all << std::ifstream(file, std::ios::binary).rdbuf();
    // rfind with position 0 can match at the start alone, so this asks whether the file still
    // begins with its comment line.
    EXPECT_EQ(all.str().rfind("; package of the bench\r\n", 0), 0u) << all.str();
}

TEST_F(IniWrite, DeleteRemovesOnlyThatKeyAndMissingThingsAreNoFailure)
{
    Put("[Package1]\r\nTableOption1=a.tbl|A\r\nTableOption2=b.tbl|B\r\n[Package2]\r\nTableOption1=c.tbl|C\r\n");
    ASSERT_TRUE(DeleteProfileKeyW(path, L"Package1", L"TableOption1"));
    EXPECT_EQ(Get(L"Package1", L"TableOption1"), L"<missing>");
    EXPECT_EQ(Get(L"Package1", L"TableOption2"), L"b.tbl|B");
    EXPECT_EQ(Get(L"Package2", L"TableOption1"), L"c.tbl|C");
    // A missing key, a missing section and then a missing file all count as deleted, and the last
    // case must not create the file.
    EXPECT_TRUE(DeleteProfileKeyW(path, L"Package1", L"TableOption9"));
    EXPECT_TRUE(DeleteProfileKeyW(path, L"Package9", L"TableOption1"));
    std::filesystem::remove(file);
    EXPECT_TRUE(DeleteProfileKeyW(path, L"Package1", L"TableOption1"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(IniWrite, ReadOnlyFileIsMadeWritableFirst)
{
    Put("[Package1]\r\nMainWait=25\r\n");
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_TRUE(WriteProfileStringW(path, L"Package1", L"MainWait", L"30"));
    EXPECT_EQ(Get(L"Package1", L"MainWait"), L"30");
}

TEST_F(IniWrite, UnwritablePlaceFailsAndEmptyNamesAreRefused)
{
    // The parent directory does not exist, and a write is expected to fail rather than create it.
    const std::wstring nowhere = (file.parent_path() / "vumo-no-such-dir" / "x.ini").wstring();
    EXPECT_FALSE(WriteProfileStringW(nowhere, L"Package1", L"MainWait", L"30"));
    EXPECT_FALSE(WriteProfileStringW(path, L"", L"MainWait", L"30"));
    EXPECT_FALSE(WriteProfileStringW(path, L"Package1", L"", L"30"));
}

} // namespace
} // namespace vumo::platform
