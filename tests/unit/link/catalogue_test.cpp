// The model catalogue: rows as tabled, lookups by driver name and VID/PID, device paths.
#include "link/model_catalogue.h"
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>

using namespace vumo::link;

// Holds the model catalogue to values written out by hand, so that a changed row or lookup rule
// shows up as a mismatch. Rows are read by index through GetModelInfo, and the VID/PID lookup is
// then run back against those same rows to prove that each pair leads to its own index. Path and
// text parsing are fed with literal strings and do not touch the table. The group tests tie the
// model predicates to index ranges and to the width column. No state is shared between the tests,
// so they can run in any order.
TEST(ModelCatalogue, RowsCarryTheirIndexAndTheVendorId)
{
    for (DWORD i = 0; i <= MODEL_LAST; ++i) {
        EXPECT_EQ(GetModelInfo(i).dwModelSN, i);
        // Row 0 is the "start" sentinel with vendor id 0, so only the rows after it must carry
        // VUMO_VID.
        if (i > 0) {
            EXPECT_EQ(GetModelInfo(i).wVID, VUMO_VID) << i;
        }
    }
    // The end row is reached by its own constant, and its dwModelSN is 0xFFFFFFFF, so the index
    // rule of the loop does not apply to it.
    const ModelInfo& end = GetModelInfo(MODEL_END_ROW);
    EXPECT_EQ(end.dwModelSN, 0xFFFFFFFFu);
    EXPECT_EQ(end.wVID, 0xFFFF);
    EXPECT_STREQ(end.szModelName, "end");
    EXPECT_STREQ(GetModelInfo(200).szModelName, "start"); // outside the table: the defaults
}

// A sample of rows checked in every column, including empty families and odd driver names.
TEST(ModelCatalogue, SampleRowsMatchTheTableInEveryColumn)
{
    struct Row {
        DWORD sn, type;
        WORD pid, vid;
        DWORD dpi, w, h, a, b, clean;
        const char *name, *driver, *code, *family;
    };
    // The type code is a column of its own and not the index: rows 19 and 26 both have type 24.
    const Row rows[] = {
        {0, 0, 0x0000, 0x0000, 300, 1248, 1824, 50, 30, 100, "start", "start", "xxx", ""},
        {4, 4, 0x0001, 0x0D16, 310, 1280, 1896, 50, 12, 100, "M04", "Vumo Model M04", "qac", "FAC"},
        {11, 11, 0x0003, 0x0D16, 310, 1280, 1896, 50, 15, 100, "M11", "Vumo Model M11", "qai", ""},
        {19, 24, 0x0496, 0x0D16, 403, 1664, 2448, 1000, 20, 100, "M19", "Vumo Series FAK", "qam", "FAK"},
        {26, 24, 0x0109, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M26", "M26", "qam", "FAK"},
        {35, 100, 0x010E, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M35", "Vumo Series FAP", "qat", "FAP"},
        {50, 32, 0x0309, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M50", "M50", "qba", "FAU"},
        {71, 109, 0x000E, 0x0D16, 300, 2464, 3636, 4000, 20, 120, "M71", "M71", "qbn", "FBE"},
        {82, 36, 0x050B, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M82", "M82", "qbm", "FBL"},
        {0xFFFFFFFF, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 20, 0, "end", "end", "qbt", ""},
    };
    for (const Row& r : rows) {
        // The end row's 0xFFFFFFFF is swapped for MODEL_END_ROW; the other rows use sn both as the
        // index and as the expected dwModelSN.
        const ModelInfo& m = GetModelInfo(r.sn == 0xFFFFFFFF ? MODEL_END_ROW : r.sn);
        // Adds the row name to a failure below, since the column checks do not say which row they
        // were on.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(m.dwModelSN, r.sn);
        EXPECT_EQ(m.dwTypeCode, r.type);
        EXPECT_EQ(m.wPID, r.pid);
        EXPECT_EQ(m.wVID, r.vid);
        EXPECT_EQ(m.dwDpi, r.dpi);
        EXPECT_EQ(m.dwMaxWidth, r.w);
        EXPECT_EQ(m.dwMaxHeight, r.h);
        EXPECT_EQ(m.dwValueA, r.a);
        EXPECT_EQ(m.dwValueB, r.b);
        EXPECT_EQ(m.dwCleanCount, r.clean);
        EXPECT_STREQ(m.szModelName, r.name);
        EXPECT_STREQ(m.szDriverName, r.driver);
        EXPECT_STREQ(m.szModelCode, r.code);
        EXPECT_STREQ(m.szFamily, r.family);
    }
}

TEST(ModelCatalogue, VidPidPairsOfRealModelsAreUniqueAndReadAsOneValue)
{
    std::set<DWORD> pairs;
    for (DWORD i = MODEL_FIRST; i <= MODEL_LAST; ++i) {
        const ModelInfo& m = GetModelInfo(i);
        DWORD packed = 0;
        // The copy below starts at wPID and runs on into the member after it, so its size has to
        // be exactly two WORDs.
        static_assert(sizeof packed == 2 * sizeof(WORD));
        std::memcpy(&packed, &m.wPID, sizeof packed); // little-endian host
        // Holds only while wVID directly follows wPID in ModelInfo: row 4, with PID 0x0001 and VID
        // 0x0D16, reads as 0x0D160001. Reordering these members breaks it.
        EXPECT_EQ(packed, (DWORD(m.wVID) << 16) | m.wPID);
        // insert reports false in second when the pair is already in the set, which catches two
        // models with one VID/PID.
        EXPECT_TRUE(pairs.insert(packed).second) << i;
        EXPECT_EQ(FindModelByVidPid(m.wVID, m.wPID), i);
    }
}

TEST(ModelCatalogue, DriverNameLookup)
{
    struct Case {
        const char* name;
        DWORD before, after;
        bool found;
    };
    const Case cases[] = {
        {"Vumo Series FAA", 0, 1, true}, // shared by 1, 2, 13, 15: the lowest wins
        {"vumo series faa", 7, 1, true}, // letter case does not matter
        {"VUMO MODEL M39", 0, 39, true},
        {"m68", 0, 68, true},
        {"M26", 0, 26, true},
        {"start", 9, 9, false}, // sentinels are never compared
        {"end", 9, 9, false},
        {"Vumo Series FAA ", 5, 5, false}, // no trimming
        {"", 3, 3, false},
    };
    for (const Case& c : cases) {
        // The output starts at a known value so that a miss can be seen to leave it alone: "start"
        // goes in with 9 and must come out with 9.
        DWORD model = c.before;
        EXPECT_EQ(FindModelByDriverName(c.name, model), c.found) << c.name;
        EXPECT_EQ(model, c.after) << c.name;
    }
    DWORD model = 4;
    EXPECT_FALSE(FindModelByDriverName(nullptr, model));
    EXPECT_EQ(model, 4u);
}

TEST(ModelCatalogue, VidPidLookupEdges)
{
    EXPECT_EQ(FindModelByVidPid(0x0D16, 0x0000), 1u); // not the "start" row
    // 0 is the answer for "no model", which is also the index of the "start" row that holds this
    // pair.
    EXPECT_EQ(FindModelByVidPid(0x0000, 0x0000), 0u);
    EXPECT_EQ(FindModelByVidPid(0xFFFF, 0xFFFF), 0u); // never the "end" row
    EXPECT_EQ(FindModelByVidPid(0x0D16, 0x9999), 0u);
    EXPECT_EQ(FindModelByVidPid(0x0D16, 0x0503), 69u);
    // The PID is that of model 69 but the VID is one off, so both halves have to match.
    EXPECT_EQ(FindModelByVidPid(0x0D17, 0x0503), 0u);
}

TEST(ModelCatalogue, VidPidFromDevicePaths)
{
    struct Case {
        const char* path;
        bool ok;
        WORD vid, pid;
    };
    const Case cases[] = {
        {"\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", true, 0x0D16, 0x0503},
        {"\\\\?\\usb#vid_0d16&pid_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", true, 0x0D16, 0x0503},
        {"vid_0d16&pid_b302", true, 0x0D16, 0xB302},
        {"vid_10d16&pid_12345", true, 0x0D16, 0x2345}, // truncated to 16 bits
        {"vid_zz&pid_", true, 0, 0},                   // no digits: 0
        {"\\\\?\\USB#VID_0D16#nothing", false, 0, 0},  // no pid
        {"", false, 0, 0},
        {"pid", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Start values that no successful case expects, so an output left unwritten shows up; even
        // the case without digits must store 0.
        WORD vid = 0xDEAD, pid = 0xBEEF;
        EXPECT_EQ(ReadVidPidFromPath(c.path, vid, pid), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(vid, c.vid) << c.path;
            EXPECT_EQ(pid, c.pid) << c.path;
        }
    }
    WORD vid = 0, pid = 0;
    EXPECT_FALSE(ReadVidPidFromPath(nullptr, vid, pid));
    EXPECT_TRUE(ReadVidPidFromText("VID_0D16&PID_050A", vid, pid));
    EXPECT_EQ(vid, 0x0D16);
    EXPECT_EQ(pid, 0x050A);
    EXPECT_FALSE(ReadVidPidFromText("VID_0D16", vid, pid));
    // Upper-case digits with the leading zero of 0D16 kept, the same form the text reader takes
    // above.
    EXPECT_EQ(FormatVidPid(0x0D16, 0xa302), "VID_0D16&PID_A302");
}

TEST(ModelCatalogue, GroupsAreNamedSets)
{
    int card = 0, roll = 0;
    for (DWORD i = MODEL_FIRST; i <= MODEL_LAST; ++i) {
        // Unequal answers mean that a model is in exactly one group, so the two totals below add
        // up to the whole table: 19 + 63 = 82. Adding a model changes one of them.
        EXPECT_NE(IsCardModel(i), IsRollModel(i)) << i;
        card += IsCardModel(i);
        roll += IsRollModel(i);
        // Card models are the small-format (672-dot) printers.
        EXPECT_EQ(IsCardModel(i), GetModelInfo(i).dwMaxWidth == 672) << i;
    }
    EXPECT_EQ(card, 19);
    EXPECT_EQ(roll, 63);
    EXPECT_FALSE(IsRollModel(0));
    EXPECT_FALSE(IsRollModel(MODEL_END_ROW));
    EXPECT_TRUE(IsSpcModel(39));
    EXPECT_TRUE(IsSpcModel(71));
    EXPECT_FALSE(IsSpcModel(40));
    for (DWORD m : {67u, 68u, 75u, 77u, 78u}) EXPECT_TRUE(UsesAltTcpPort(m));
    EXPECT_FALSE(UsesAltTcpPort(69));
}

TEST(ModelCatalogue, EveryMemberOfEachModelListAndNoOther)
{
    const std::set<DWORD> spc{39, 71}, altPort{67, 68, 75, 77, 78};
    // Starts at 0 and runs two past MODEL_LAST, so numbers that belong to no real model are
    // checked as well.
    for (DWORD m = 0; m <= MODEL_LAST + 2; ++m) {
        EXPECT_EQ(IsSpcModel(m), spc.count(m) == 1) << "model " << m;
        EXPECT_EQ(UsesAltTcpPort(m), altPort.count(m) == 1) << "model " << m;
        // A range and not a list: 0 to 18 answer true, the "start" row included, and 19 is the
        // first to answer false.
        EXPECT_EQ(UsesAlign64Frames(m), m <= 18) << "model " << m;
    }
}
