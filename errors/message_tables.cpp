// The message tables themselves (rows generated into message_tables_data.inc) and the lookup.
#include "errors/message_tables.h"
#include <iterator>

namespace vumo::errors {
namespace {
#include "errors/message_tables_data.inc"
} // namespace

// Maps a table selector to its letter or rows and searches those rows linearly for a code. A
// returned row points into the compiled-in tables, so callers must not free it.
char MessageTableLetter(MessageTable table)
{
    switch (table) {
    case MessageTable::A: return 'A';
    case MessageTable::B: return 'B';
    case MessageTable::K: return 'K';
    case MessageTable::D: return 'D';
    case MessageTable::E: return 'E';
    case MessageTable::F: return 'F';
    case MessageTable::G: return 'G';
    }
    return '?';
}

std::span<const ErrorMessageRow> MessageTableRows(MessageTable table)
{
    switch (table) {
    case MessageTable::A: return kTableA;
    case MessageTable::B: return kTableB;
    case MessageTable::K: return kTableK;
    case MessageTable::D: return kTableD;
    case MessageTable::E: return kTableE;
    case MessageTable::F: return kTableF;
    case MessageTable::G: return kTableG;
    }
    // A value outside the enumeration gives an empty span, and the search then ends with nullptr.
    return {};
}

const ErrorMessageRow* FindErrorRow(MessageTable table, uint32_t code, bool bSkipFirstRow)
{
    const std::span<const ErrorMessageRow> rows = MessageTableRows(table);
    for (size_t i = bSkipFirstRow ? 1 : 0; i < rows.size(); ++i) {
        // Tested before the match, so looking up 0xFFFFFFFF returns nullptr and not the end row,
        // whose message is null.
        if (rows[i].code == kEndRowCode) break;
        if (rows[i].code == code) return &rows[i];
    }
    return nullptr;
}

} // namespace vumo::errors
