// The compiled-in string table: ids are unique and each finds its own text.
#include "resources/resource.h"
#include "resources/string_table.h"
#include <gtest/gtest.h>
#include <set>

namespace {
struct Entry {
    unsigned id;
    const char* text;
};
// Turns each VUMO_STRING line of the included lists into an initialiser, so new strings are tested
// without a change here. It must be defined before the includes.
#define VUMO_STRING(id, text) {id, text},
const Entry kAll[] = {
#include "resources/strings/common.inc"
#include "resources/strings/statusmon.inc"
#include "resources/strings/errors.inc"
};
#undef VUMO_STRING
} // namespace

TEST(StringTable, IdsAreUniqueAndEachFindsItsText)
{
    std::set<unsigned> seen;
    for (const Entry& e : kAll) {
        // `second` is false when the id was already in the set; EXPECT lets the loop go on to
        // further duplicates.
        EXPECT_TRUE(seen.insert(e.id).second) << "duplicate string id " << e.id;
        EXPECT_EQ(vumo::resources::EnglishString(e.id), e.text);
    }
}

TEST(StringTable, UnknownIdGivesEmptyText)
{
    EXPECT_EQ(vumo::resources::EnglishString(65000), "");
    EXPECT_FALSE(vumo::resources::EnglishString(IDS_ABOUTBOX).empty());
}
