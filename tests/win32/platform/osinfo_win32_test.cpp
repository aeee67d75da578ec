// Win32 backend facts that only hold under Windows (or wine).
#include "platform/osinfo.h"
#include <windows.h>
#include <gtest/gtest.h>

using namespace vumo::platform;

// Checks the seam against direct Win32 calls in the same process, so no path or language is
// hard-coded; JoinPath must also turn forward slashes into backslashes.
TEST(OsInfoWin32, SystemDirectoryIsTheWindowsOne)
{
    char buf[MAX_PATH] = {};
    GetSystemDirectoryA(buf, MAX_PATH);
    EXPECT_EQ(SystemDirectory(), std::string(buf));
    EXPECT_EQ(JoinPath(SystemDirectory(), "spool/drivers/x64"), std::string(buf) + "\\spool\\drivers\\x64");
}

TEST(OsInfoWin32, UiLanguageMatchesTheSystemCall)
{
    EXPECT_EQ(UserUiLanguageId(), GetUserDefaultUILanguage());
}
