// The status monitor's command line: switches, values, cutting and the R scan.
#include "statusmon/model/cmd_line_info.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using vumo::statusmon::CCmdLineInfo;

namespace {
// Each call parses into a new object, so no value from one case can reach the next.
CCmdLineInfo Parse(const std::vector<std::string>& args)
{
    CCmdLineInfo info;
    info.ParseArguments(args);
    return info;
}
} // namespace

TEST(CmdLineInfo, NoArgumentsLeavesEverythingEmpty)
{
    CCmdLineInfo info = Parse({});
    EXPECT_STREQ(info.szPrinterName, "");
    EXPECT_STREQ(info.szPortName, "");
    EXPECT_STREQ(info.szModelExt, "");
    EXPECT_FALSE(info.bHideDlg);
    EXPECT_EQ(info.dwHexParam, 0u);
}

TEST(CmdLineInfo, ValuesInTheSameOrTheNextArgumentInEitherCaseAndPrefix)
{
    // An empty string in name, port or ext means that the field must stay empty, which also
    // catches a value stored in the wrong field.
    struct Case {
        std::vector<std::string> args;
        const char* name;
        const char* port;
        const char* ext;
    };
    // A switch with nothing attached takes the whole next argument, even one that looks like a
    // switch. A later switch replaces an earlier value, and a final -N with nothing after it
    // clears the name set before.
    const Case cases[] = {
        {{"-NPhotoPrinter", "-PUSB001", "-Exyz"}, "PhotoPrinter", "USB001", "xyz"},
        {{"/nPhotoPrinter", "/pUSB001", "/exyz"}, "PhotoPrinter", "USB001", "xyz"},
        {{"-N", "Photo Printer", "-P", "IP_10.0.0.5"}, "Photo Printer", "IP_10.0.0.5", ""},
        {{"-Eabc", "-Nfirst", "-Nsecond"}, "second", "", "abc"}, // last one wins
        {{"plain", "-Nname", "other"}, "name", "", ""},          // plain arguments ignored
        {{"-N", "-Pnot-a-switch"}, "-Pnot-a-switch", "", ""},    // next argument is the value
        {{"-Nname", "-N"}, "", "", ""},                          // lone -N last: empty
        {{"-X", "-Nname", "-"}, "name", "", ""},                 // unknown switch and bare prefix
    };
    for (const Case& c : cases) {
        CCmdLineInfo info = Parse(c.args);
        // The string comparison looks at the characters of the fields and not at their addresses.
        // Printing args[0] on failure relies on each case having at least one argument.
        EXPECT_STREQ(info.szPrinterName, c.name) << c.args[0];
        EXPECT_STREQ(info.szPortName, c.port) << c.args[0];
        EXPECT_STREQ(info.szModelExt, c.ext) << c.args[0];
    }
}

TEST(CmdLineInfo, ValuesAreCutToTheirFields)
{
    // Each value is longer than its field: 200 characters are cut to 127, 40 to 31 and 20 to 11.
    // The comparisons build a std::string up to the terminating zero, so the cut values must be
    // terminated as well.
    CCmdLineInfo info = Parse({"-N" + std::string(200, 'n'), "-P" + std::string(40, 'p'), "-E" + std::string(20, 'e')});
    EXPECT_EQ(std::string(info.szPrinterName), std::string(127, 'n'));
    EXPECT_EQ(std::string(info.szPortName), std::string(31, 'p'));
    EXPECT_EQ(std::string(info.szModelExt), std::string(11, 'e'));
}

TEST(CmdLineInfo, HideSwitchAndHexParameter)
{
    EXPECT_TRUE(Parse({"-h"}).bHideDlg);
    // Upper and lower case digits may be mixed, so 1A2b reads as 0x1A2B. Leading zeros do no harm:
    // 0x00000010 gives 0x10.
    EXPECT_EQ(Parse({"-R0x1A2b"}).dwHexParam, 0x1A2Bu);
    EXPECT_EQ(Parse({"/r0x00000010"}).dwHexParam, 0x10u);
    EXPECT_EQ(Parse({"-R1A2B"}).dwHexParam, 0u); // no 0x prefix: not scanned
    // The switch without a value leaves the parameter at 0, the same result as when it is absent.
    EXPECT_EQ(Parse({"-R"}).dwHexParam, 0u);
}
