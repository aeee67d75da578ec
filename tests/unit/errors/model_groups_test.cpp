// Model classes, table selection and the code adjustments before a lookup.
#include "errors/model_groups.h"
#include <gtest/gtest.h>

using namespace vumo::errors;

// These tests pin down how a model number leads to a class and a message table, and how an error
// code changes before it is looked up. The first test feeds each model's class into the table
// choice, as the card flag. The second runs the same code through the dialog and the plain
// adjustment, which can give different results for one model.
TEST(ModelGroups, ClassAndTableOfEachModel)
{
    struct Case {
        uint32_t model;
        int modelClass;
        char table;
    };
    // The class alone does not fix the table: class 0 covers both A and B, and class 2 covers D,
    // E, F and G.
    const Case cases[] = {
        {0, 0, 'A'},  {1, 0, 'A'},  {18, 0, 'A'}, {19, 0, 'B'}, {29, 0, 'B'}, {41, 0, 'B'}, {20, 1, 'K'}, {21, 1, 'K'},
        {46, 1, 'K'}, {50, 1, 'K'}, {55, 1, 'K'}, {62, 1, 'K'}, {66, 1, 'K'}, {79, 1, 'K'}, {81, 1, 'K'}, {39, 2, 'D'},
        {71, 2, 'E'}, {75, 2, 'G'}, {35, 2, 'F'}, {36, 2, 'F'}, {47, 2, 'F'}, {49, 2, 'F'}, {56, 2, 'F'}, {63, 2, 'F'},
        {68, 2, 'F'}, {57, 0, 'B'}, {58, 0, 'B'}, {77, 0, 'B'}, {82, 0, 'B'}, {40, 0, 'B'},
    };
    for (const Case& c : cases) {
        const int modelClass = ModelClassOf(c.model);
        EXPECT_EQ(modelClass, c.modelClass) << "model " << c.model;
        EXPECT_EQ(MessageTableLetter(SelectMessageTable(c.model, modelClass == kModelClassCard)), c.table)
            << "model " << c.model;
    }
    // The card rule comes first, whatever the model number.
    EXPECT_EQ(SelectMessageTable(5, true), MessageTable::K);
    // Without the card flag model 39 selects table D, so this shows that the flag overrides a
    // model-specific table.
    EXPECT_EQ(SelectMessageTable(39, true), MessageTable::K);
}

TEST(ModelGroups, CodeAdjustments)
{
    struct Case {
        uint32_t model;
        uint32_t code;
        uint32_t dialog;
        uint32_t plain;
    };
    // An adjustment sets bit 28, so 0x00008000 becomes 0x10008000. Models 26 and 32 guard the two
    // ends of the range 27 to 31. For models 41 and 73 the code 0x00030400 changes only in the
    // dialog form.
    const Case cases[] = {
        {27, 0x00008000, 0x10008000, 0x10008000}, {31, 0x00008000, 0x10008000, 0x10008000},
        {26, 0x00008000, 0x00008000, 0x00008000}, {32, 0x00008000, 0x00008000, 0x00008000},
        {29, 0x00030000, 0x00030000, 0x00030000}, {41, 0x00030000, 0x10030000, 0x10030000},
        {78, 0x00030200, 0x10030200, 0x10030200}, {41, 0x00030400, 0x10030400, 0x00030400},
        {73, 0x00030400, 0x10030400, 0x00030400}, {41, 0x00030300, 0x00030300, 0x00030300},
        {41, 0x00008000, 0x00008000, 0x00008000}, {70, 0x00030000, 0x00030000, 0x00030000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdjustErrorCode(c.model, c.code), c.dialog) << c.model << " " << std::hex << c.code;
        EXPECT_EQ(AdjustPlainErrorCode(c.model, c.code, kJamBit28Models), c.plain)
            << c.model << " " << std::hex << c.code;
    }
    // Another list of jam models (the firmware updater's) is honoured.
    const uint32_t others[] = {70};
    // The same code stays unchanged for model 70 under kJamBit28Models in the table above, so the
    // result follows the list passed in.
    EXPECT_EQ(AdjustPlainErrorCode(70, 0x00030000, others), 0x10030000u);
    EXPECT_EQ(AdjustPlainErrorCode(41, 0x00030000, others), 0x00030000u);
}
