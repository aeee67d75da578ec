// The message tables: sizes, order, first and end rows, shared texts and sample rows.
#include "errors/message_tables.h"
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace vumo::errors;

namespace {
// Gives a missing advice a visible value, so two missing ones compare equal and a missing one
// differs from an empty text.
const char* Str(const char* s)
{
    return s ? s : "(none)";
}
} // namespace

// Each table is framed by two rows that are not messages: an opening row with code 0 and an empty
// text, and an end row with null texts. The expected counts leave both out, so table A with 98
// messages has 100 rows. Adding or removing a message means changing its count here.
TEST(MessageTables, RowCountsFirstAndEndRows)
{
    const std::map<char, size_t> expected = {{'A', 98},  {'B', 161}, {'K', 169}, {'D', 124},
                                             {'E', 136}, {'F', 159}, {'G', 163}};
    for (MessageTable t : kAllMessageTables) {
        const auto rows = MessageTableRows(t);
        const char letter = MessageTableLetter(t);
        // Stops the test before front() and back() are used on an empty table and before the
        // unsigned size() - 2 could wrap.
        ASSERT_GE(rows.size(), 2u) << letter;
        EXPECT_EQ(rows.size() - 2, expected.at(letter)) << "table " << letter;
        EXPECT_EQ(rows.front().code, 0u) << letter;
        EXPECT_STREQ(rows.front().message, "") << letter;
        EXPECT_EQ(rows.front().advice, nullptr) << letter;
        EXPECT_EQ(rows.back().code, kEndRowCode) << letter;
        EXPECT_EQ(rows.back().message, nullptr) << letter;
        EXPECT_EQ(rows.back().advice, nullptr) << letter;
    }
}

// The strict comparison covers order and uniqueness at once, since equal neighbours fail too. It
// includes the frame rows, so real codes must lie above 0 and below kEndRowCode.
TEST(MessageTables, CodesAscendAndAreUnique)
{
    for (MessageTable t : kAllMessageTables) {
        const auto rows = MessageTableRows(t);
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_LT(rows[i - 1].code, rows[i].code) << "table " << MessageTableLetter(t) << " row " << i;
        // Skips the opening and the end row. Written as i + 1 < size() so that nothing is
        // subtracted from an unsigned size. A real row must have a message, while its advice may
        // be null.
        for (size_t i = 1; i + 1 < rows.size(); ++i)
            EXPECT_NE(rows[i].message, nullptr) << MessageTableLetter(t) << " row " << i;
    }
}

// Each distinct text exists once: rows of several tables that carry the same text
// point at the same characters.
TEST(MessageTables, EachTextIsStoredOnce)
{
    // Maps the characters of a text to the address where it was first met, across all tables.
    std::map<std::string, const char*> seen;
    for (MessageTable t : kAllMessageTables) {
        const auto rows = MessageTableRows(t);
        for (size_t i = 1; i + 1 < rows.size(); ++i) {
            for (const char* text : {rows[i].message, rows[i].advice}) {
                // Many rows have no advice, and a null pointer must not be turned into the
                // std::string key.
                if (!text) continue;
                // emplace() keeps an existing entry, so `it` gives the first address seen for this
                // text. The next line compares pointers, not characters: a second copy of "Paper
                // Jam!" would fail even though it reads the same.
                auto [it, inserted] = seen.emplace(text, text);
                EXPECT_EQ(it->second, text) << "text stored twice: " << text;
            }
        }
    }
}

// One expected row of a table, named by its letter. If `message` is null the advice is not looked
// at.
struct SampleRow {
    char table;
    uint32_t code;
    const char* message; // nullptr: the table has no row for the code
    const char* advice;
};

// Texts are compared character by character, so spelling, trailing blanks and full stops count:
// 0x000803FE ends with a full stop in table A and without one in table B. Such differences between
// tables are what many of these samples pin down.
const SampleRow kSamples[] = {
    // First real rows and last rows.
    {'A', 0x00000001, "Processing data....", nullptr},
    {'K', 0x00000001, "Processing data....", nullptr},
    {'A', 0xF0000025, "waiting to relink Usb....\\ ", nullptr},
    {'G', 0xF0000025, "waiting to relink Usb....\\ ", nullptr},
    {'E', 0xF0000021, "waiting to relink Usb....| ", nullptr},
    {'D', 0xF0000013, "Before WaitRelinkUsb.... ", nullptr},
    // One code, different texts by table.
    {'B', 0x00000100, "0100 Cover open/Ribbon missing.", nullptr},
    {'K', 0x00000100, "0100 Cover open.", nullptr},
    {'F', 0x00000100, "0100 Cover open.", "Please close the front door."},
    {'A', 0x00000100, nullptr, nullptr},
    {'D', 0x0000010D, "Control Error 0D.", nullptr},
    {'E', 0x0000010D, "Control Error 13.", nullptr},
    {'D', 0x00000201, "Mecha Error 01.", "Please turn off the power supply of printer."},
    {'E', 0x00000201, "Mecha Error 01.", nullptr},
    {'G', 0x00000500, "0500 Front Paper Jam 01.", "Open the front cover, pull out and cut off jammed paper."},
    {'F', 0x00000500, "0500 Paper jam 01.", "Please reload the paper roll."},
    {'K', 0x00000500, "0500 Card jam.", nullptr},
    {'A', 0x000803FE, "Ribbon is not authenticated yet.", "Please reload a new ribbon cartridge."},
    {'B', 0x000803FE, "Ribbon is not authenticated yet", "Please reload a new ribbon cartridge."},
    {'K', 0x000803FE, nullptr, nullptr},
    {'A', 0x00030301, "NVRAM error!", nullptr},
    {'G', 0x00030301, "NVRAM R/W error!", nullptr},
    {'K', 0x00030301, "NVRAM R/W error.", nullptr},
    {'E', 0x00000604, "Ribbon Empty.", nullptr},
    {'D', 0x00000604, "Unmatch Ribbon.", "This ribbon does not match the paper which has set to the printer."},
    // Rows with and without advice; codes only some tables carry.
    {'B', 0x10008000, "Paper out or paper low.",
     "Please pull out the paper cassette and insert again after papers refill or sorting."},
    {'A', 0x10008000, nullptr, nullptr},
    {'B', 0x10030400, "Paper Jam!", "Please remove the jammed paper from the printer manually."},
    {'F', 0x11000021, "The printer is not supported.", nullptr},
    {'G', 0x11000021, nullptr, nullptr},
    {'A', 0x11000001, "Can not execute heating table function", nullptr},
    {'K', 0x11000008, "System resource is insufficient to print this page.", "Please reboot your system."},
    {'K', 0x000501FE, "Ribbon sensors need calibrated.",
     "Please go to Printing preferences -> Tools -> Correction for ribbon sensor"},
    {'B', 0x000501FE, "Battery low.", nullptr},
    {'E', 0x00000005, " ", nullptr},
    {'G', 0x00001501, "1501 Cutter error 02.",
     "Please turn on the power again. If status remain happen, please contact customer sevices."},
    {'D', 0x0000060A, "Cover Open Error.",
     "When a printer opened front cover, the cover open sensor was ON indefinitely. Please push Open "
     "button on operation panel, to move thermal head ASSY to Head Up position."},
    {'K', 0x00080207, "Ribbon is just inserted in slave printer.",
     "Please reset the ribbon to continue the print job."},
    {'F', 0x00080207, "Ribbon is just inserted in slave printer.", nullptr},
};

class MessageTableSample : public ::testing::TestWithParam<SampleRow> { };

TEST_P(MessageTableSample, RowHoldsTheCatalogueTexts)
{
    const SampleRow& s = GetParam();
    // Turns the letter into the enum value. A letter that no table has would leave A selected, so
    // samples must use the letters MessageTableLetter returns.
    MessageTable table = MessageTable::A;
    for (MessageTable t : kAllMessageTables)
        if (MessageTableLetter(t) == s.table) table = t;
    // With `true` the search starts after the opening row, so just real messages can be found.
    const ErrorMessageRow* row = FindErrorRow(table, s.code, true);
    if (!s.message) {
        EXPECT_EQ(row, nullptr) << s.table << " " << std::hex << s.code;
        // Nothing is left to compare, and the checks below would dereference the null row.
        return;
    }
    ASSERT_NE(row, nullptr) << s.table << " " << std::hex << s.code;
    EXPECT_STREQ(row->message, s.message);
    EXPECT_STREQ(Str(row->advice), Str(s.advice));
}

// There is no name generator, so the tests are numbered by position and a sample inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Catalogue, MessageTableSample, ::testing::ValuesIn(kSamples));

TEST(MessageTables, SharedPairsPointAtTheSameTexts)
{
    // "Paper Jam!" + "Please follow the procedure." is carried by A and B.
    const ErrorMessageRow* a = FindErrorRow(MessageTable::A, 0x00030000, true);
    const ErrorMessageRow* b = FindErrorRow(MessageTable::B, 0x00030000, true);
    ASSERT_TRUE(a && b);
    // Both operands are const char*, so EXPECT_EQ compares addresses; equal text stored twice
    // would fail.
    EXPECT_EQ(a->message, b->message);
    EXPECT_EQ(a->advice, b->advice);
    // The same headline under another code shares its characters too.
    const ErrorMessageRow* f = FindErrorRow(MessageTable::F, 0x00030000, true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, a->message);
    EXPECT_EQ(f->advice, nullptr);
}

// The last argument of FindErrorRow decides whether the opening row takes part: with false, code 0
// finds it, with true, it finds nothing.
TEST(MessageTables, LookupFromTheFirstOrTheSecondRow)
{
    const ErrorMessageRow* first = FindErrorRow(MessageTable::B, 0, false);
    ASSERT_NE(first, nullptr);
    // The result points into the table itself and is not a copy.
    EXPECT_EQ(first, MessageTableRows(MessageTable::B).data());
    EXPECT_EQ(FindErrorRow(MessageTable::B, 0, true), nullptr);
    // The end row is never a match.
    EXPECT_EQ(FindErrorRow(MessageTable::B, kEndRowCode, false), nullptr);
    // A code that is not in the table gives null, not a neighbouring row.
    EXPECT_EQ(FindErrorRow(MessageTable::G, 0x12345678, false), nullptr);
}
