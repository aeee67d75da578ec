// Model classes, table selection and code adjustments of the error catalogue.
#include "errors/model_groups.h"
#include "errors/error_codes.h"
#include <algorithm>

namespace vumo::errors {
namespace {
// Decides which message table a model reads and rewrites the few codes whose row differs by model.
// Both steps must precede FindErrorRow, which compares codes exactly. Codes and models outside the
// special cases pass through unchanged.
bool IsPaperLowModel(uint32_t dwModelSN)
{
    return dwModelSN >= kPaperLowFirstModel && dwModelSN <= kPaperLowLastModel;
}
} // namespace

bool IsModelIn(std::span<const uint32_t> models, uint32_t dwModelSN)
{
    return std::find(models.begin(), models.end(), dwModelSN) != models.end();
}

int ModelClassOf(uint32_t dwModelSN)
{
    if (IsModelIn(kCardModels, dwModelSN)) return kModelClassCard;
    if (IsModelIn(kRollModels, dwModelSN)) return kModelClassRoll;
    return kModelClassOther;
}

MessageTable SelectMessageTable(uint32_t dwModelSN, bool bCardModel)
{
    // Comes before the number rules: card model 20 reads K, but would fall through to B if the
    // flag were false.
    if (bCardModel) return MessageTable::K;
    if (dwModelSN == kModelM39) return MessageTable::D;
    if (dwModelSN == kModelM71) return MessageTable::E;
    if (IsModelIn(kTableFModels, dwModelSN)) return MessageTable::F;
    if (dwModelSN == kModelM75) return MessageTable::G;
    // Reached only by models without a table of their own: 18 reads A, 19 reads B.
    if (dwModelSN < kFirstModelAfterTableA) return MessageTable::A;
    return MessageTable::B;
}

uint32_t AdjustErrorCode(uint32_t dwModelSN, uint32_t dwErrCode)
{
    // On model 27, 0x00008000 becomes 0x10008000.
    if (IsPaperLowModel(dwModelSN) && dwErrCode == kErrPaperOut) return dwErrCode | kErrOwnRowBit;
    if (IsModelIn(kJamBit28Models, dwModelSN) &&
        (dwErrCode == kErrJam || dwErrCode == kErrJamPath02 || dwErrCode == kErrJamPath04))
        return dwErrCode | kErrOwnRowBit;
    return dwErrCode;
}

uint32_t AdjustPlainErrorCode(uint32_t dwModelSN, uint32_t dwErrCode, std::span<const uint32_t> jamBit28Models)
{
    if (IsPaperLowModel(dwModelSN) && dwErrCode == kErrPaperOut) return dwErrCode | kErrOwnRowBit;
    // 0x00030400 stays as it is here, even on a listed model, whereas AdjustErrorCode would set
    // bit 28.
    if (IsModelIn(jamBit28Models, dwModelSN) && (dwErrCode == kErrJam || dwErrCode == kErrJamPath02))
        return dwErrCode | kErrOwnRowBit;
    return dwErrCode;
}

} // namespace vumo::errors
