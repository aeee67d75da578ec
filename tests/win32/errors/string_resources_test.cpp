// The error texts that windres compiles into the programs equal the built-in copy that
// portable code reads.
#include "resources/string_table.h"
#include <cstring>
#include <string>
#include <windows.h>
#include <gtest/gtest.h>

namespace {
struct Entry {
    unsigned id;
    const char* text;
};
#define VUMO_STRING(id, text) {id, text},
const Entry kErrorStrings[] = {
#include "resources/strings/errors.inc"
};
#undef VUMO_STRING
} // namespace

TEST(ErrorStringResources, LoadStringMatchesTheBuiltInTable)
{
    char buffer[1024];
    for (const Entry& e : kErrorStrings) {
        std::memset(buffer, 0x5A, sizeof buffer);
        const int n = LoadStringA(GetModuleHandleA(nullptr), e.id, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "string " << e.id;
        EXPECT_EQ(std::string(buffer, n), vumo::resources::EnglishString(e.id)) << "string " << e.id;
    }
    EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 232, buffer, sizeof buffer), 0);
}
