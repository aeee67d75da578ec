// The seven compiled-in message tables of device error codes, one per printer family,
// and the row lookup both error text operations use.
#pragma once
#include <cstdint>
#include <span>

namespace vumo::errors {

// One row: the code, its headline (English, may be empty) and an optional advice sentence.
struct ErrorMessageRow {
    uint32_t code;
    const char* message; // nullptr only in the end row
    const char* advice;  // nullptr when the row has no advice
};

// Every table starts with this row (code 0, empty headline, no advice) ...
inline constexpr uint32_t kFirstRowCode = 0x00000000u;
// ... and ends with a row carrying this code and no texts.
inline constexpr uint32_t kEndRowCode = 0xFFFFFFFFu;

enum class MessageTable { A, B, K, D, E, F, G };

inline constexpr MessageTable kAllMessageTables[] = {
    MessageTable::A, MessageTable::B, MessageTable::K, MessageTable::D,
    MessageTable::E, MessageTable::F, MessageTable::G,
};

// The table's letter ('A', 'B', 'K', 'D', 'E', 'F', 'G').
char MessageTableLetter(MessageTable table);

// All rows of a table, the first row and the end row included, in ascending code order.
std::span<const ErrorMessageRow> MessageTableRows(MessageTable table);

// Searches the table for `code`, from its first row or, with `bSkipFirstRow`, from its
// second row, and stops at the end row. Returns the matching row or nullptr.
const ErrorMessageRow* FindErrorRow(MessageTable table, uint32_t code, bool bSkipFirstRow);

} // namespace vumo::errors
