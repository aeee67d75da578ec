// Model groups of the error catalogue: which message table a printer model reads, its
// model class, and the per-model adjustments of error codes before the lookup.
// The lists are kept here until the model catalogue offers the same groups by name;
// the lookups take them as parameters so the firmware updater can pass its longer ones.
#pragma once
#include "errors/message_tables.h"
#include <cstdint>
#include <span>

namespace vumo::errors {

// Card printers (some with a flipper, a laminator or a slave printer).
inline constexpr uint32_t kCardModels[] = {20, 21, 37, 38, 42, 43, 44, 45, 46, 50, 55, 59, 60, 61, 62, 66, 79, 80, 81};
// Roll-paper printers: the users of tables D, E, F and G.
inline constexpr uint32_t kRollModels[] = {35, 36, 39, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68, 71, 75};
// Roll models of table F.
inline constexpr uint32_t kTableFModels[] = {35, 36, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68};
inline constexpr uint32_t kModelM39 = 39; // table D
inline constexpr uint32_t kModelM71 = 71; // table E
inline constexpr uint32_t kModelM75 = 75; // table G
// Models below this number are the early models of table A.
inline constexpr uint32_t kFirstModelAfterTableA = 19;

// Models 27 to 31 report "paper out or paper low" as 0x00008000; their row is 0x10008000.
inline constexpr uint32_t kPaperLowFirstModel = 27;
inline constexpr uint32_t kPaperLowLastModel = 31;
// Models whose jam codes 0x0003xx00 have their own rows with bit 28 set.
inline constexpr uint32_t kJamBit28Models[] = {41, 57, 65, 69, 72, 73, 78};
// Models that walk the user through the platen cam procedure (code 0x00030601).
inline constexpr uint32_t kPlatenCamModels[] = {3, 10, 12};

// The model class kept by the error dialog.
inline constexpr int kModelClassOther = 0;
inline constexpr int kModelClassCard = 1;
inline constexpr int kModelClassRoll = 2;

bool IsModelIn(std::span<const uint32_t> models, uint32_t dwModelSN);

// 1 for card models, 2 for roll models, 0 otherwise.
int ModelClassOf(uint32_t dwModelSN);

// The table a model reads; `bCardModel` decides the first rule (card models read K).
MessageTable SelectMessageTable(uint32_t dwModelSN, bool bCardModel);

// Adjustment before the lookup of the error dialog: 0x00008000 -> 0x10008000 on models
// 27 to 31; 0x00030000, 0x00030200 and 0x00030400 get bit 28 on the jam bit-28 models.
uint32_t AdjustErrorCode(uint32_t dwModelSN, uint32_t dwErrCode);

// The narrower adjustment of the plain headline lookup: as above, but only 0x00030000
// and 0x00030200 get bit 28, on the models of `jamBit28Models`.
uint32_t AdjustPlainErrorCode(uint32_t dwModelSN, uint32_t dwErrCode, std::span<const uint32_t> jamBit28Models);

// The model lists of the plain headline lookup (the firmware updater passes its own).
struct PlainTextModelLists {
    std::span<const uint32_t> cardModels;
    std::span<const uint32_t> jamBit28Models;
};
inline constexpr PlainTextModelLists kStatusMonitorPlainLists{kCardModels, kJamBit28Models};

} // namespace vumo::errors
