// The service dialogs' reading and writing of a settings section, the table options and the
// image builder, against real files in a temporary package directory.
#include "fwupdater/model/image_builder.h"
#include "fwupdater/model/package_settings.h"
#include "fwupdater/model/settings_editor.h"
#include "fwupdater/model/table_options.h"
#include "package_fixture.h"
#include <gtest/gtest.h>
#include <numeric>

namespace vumo::fwupdater {
namespace {

using testing::PackageDir;

// Checks that the service dialogs' classes change only the settings they own, and that the helpers
// around them keep their limits. A typical test writes a settings file with chosen keys, calls
// Load on a dialog object, edits it in memory, calls Save, and then reads single keys back through
// Get. Get opens its own CSettingsFile, so an assertion does not rest on what the object under
// test still holds. Load has to come before the edits, and the file changes only at Save. The
// table and image tests work the same way on binary files in the same directory.
struct Service : PackageDir {
    std::wstring SettingsPath() const { return Path(platform::WideToUtf8(SETTINGS_FILE_NAME)); }
    std::wstring Get(const wchar_t* section, const wchar_t* key)
    {
        // The default stands for an absent key, so a test can tell a key that was never written
        // from one saved as 0.
        return CSettingsFile(SettingsPath()).Read(section, key, L"<missing>");
    }
    // The text of the settings file, to show that nothing was written.
    std::string Text()
    {
        // Binary mode keeps the CR LF pairs as they are, so two results can be compared byte for
        // byte.
        std::ifstream in(dir / platform::WideToUtf8(SETTINGS_FILE_NAME), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// ---- Settings editor ---------------------------------------------------------------------

TEST_F(Service, EditorRoundTripsASectionAndWritesOnlyItsKeys)
{
    // Several values sit at an edge on purpose: a switch holding 2, a wait of 5000 above the
    // range, and a lower-case model name. MainImage, TableOption1 and the whole of [Package2] are
    // there to be left alone.
    Settings("[Package1]\r\nModelName=m54\r\nSecondaryImageOn=1\r\nShowCountdown=2\r\nAuxSwitch=1\r\n"
             "SecondaryPart0=s0.bin\r\nSecondaryPart1=s1.bin\r\nSecondaryImage=s2.bin\r\nCpu2Image=c.bin\r\n"
             "BootImageA=a.bin\r\nEepromAddress=0A1F\r\nEepromFile=e.bin\r\nSecondaryWait=5000\r\n"
             "MainWait=40\r\nMainImage=main.bin\r\nTableOption1=t.tbl|T\r\n"
             "[Package2]\r\nModelName=M05\r\n");
    CSettingsFile file(SettingsPath());
    CSettingsEditor editor(file, 1);
    editor.Load();
    EXPECT_EQ(editor.ModelSN(), 54u);
    EXPECT_TRUE(editor.Switch(1201));
    EXPECT_FALSE(editor.Switch(1202)); // 2 is not on
    EXPECT_TRUE(editor.Switch(1226));
    EXPECT_EQ(editor.File(1208), L"s1.bin");
    EXPECT_EQ(editor.m_nSecondaryWait, 1000); // the spin control's range
    EXPECT_EQ(editor.m_nMainWait, 40);
    EXPECT_TRUE(editor.IsEnabled(1209));
    EXPECT_FALSE(editor.IsEnabled(1210)); // SecondCpu off

    // One switch goes from off to on and the other from on to off, so both written forms are
    // checked. Switching off stores 0 and does not remove the key.
    editor.SetSwitch(1202, true);
    editor.SetSwitch(1201, false);
    editor.SetFile(1213, L"boot-a2.bin");
    editor.m_nMainWait = 33;
    ASSERT_TRUE(editor.Save());

    EXPECT_EQ(Get(L"Package1", L"ShowCountdown"), L"1");
    EXPECT_EQ(Get(L"Package1", L"SecondaryImageOn"), L"0");
    EXPECT_EQ(Get(L"Package1", L"BootImageA"), L"boot-a2.bin");
    EXPECT_EQ(Get(L"Package1", L"MainWait"), L"33");
    // This field was not edited. The file held 5000, Load reduced it to 1000, and Save wrote the
    // reduced value back.
    EXPECT_EQ(Get(L"Package1", L"SecondaryWait"), L"1000");
    EXPECT_EQ(Get(L"Package1", L"SecondaryImage"), L"s2.bin");
    // Keys of other dialogs and sections stay as they were.
    EXPECT_EQ(Get(L"Package1", L"MainImage"), L"main.bin");
    EXPECT_EQ(Get(L"Package1", L"TableOption1"), L"t.tbl|T");
    // The editor reads the model name to decide which fields apply but does not write it, so the
    // lower-case spelling survives the save.
    EXPECT_EQ(Get(L"Package1", L"ModelName"), L"m54");
    EXPECT_EQ(Get(L"Package2", L"ShowCountdown"), L"<missing>");

    // A second load of the saved file is compared over the full switch and file tables, so entries
    // without an assertion of their own above must survive the round trip too, including those
    // that started from a default.
    CSettingsEditor again(file, 1);
    again.Load();
    for (const EditorSwitch& s : kEditorSwitches) EXPECT_EQ(again.Switch(s.id), editor.Switch(s.id)) << s.id;
    for (const EditorFile& f : kEditorFiles) EXPECT_EQ(again.File(f.id), editor.File(f.id)) << f.id;
    // The address is kept as text: its leading zero is still there after the save.
    EXPECT_EQ(again.m_szEepromAddress, L"0A1F");
}

// A package whose only section is the unnumbered one: the dialogs edit the section the run
// was loaded from, so the next load still finds the package and its table options.
TEST_F(Service, APackageWithOnlyTheUnnumberedSectionIsEditedThere)
{
    Settings("[Package]\r\nModelName=M54\r\nMainImage=main.bin\r\nMainWait=40\r\nTableChoice=1\r\n"
             "TableOption1=t.tbl|Table one\r\n");
    Write("main.bin", testing::MakeImage(0x2000, {{}}));
    // The tag is seven characters starting 9 bytes before the end. This file has 109 bytes, so
    // reading starts at offset 100, just after the filler, and gives TAGONE1; the last two bytes
    // are not part of it.
    Write("t.tbl", std::string(100, 'x') + "TAGONE1XY");
    CUpdateJob job;
    Point(job);
    ASSERT_TRUE(job.LoadSettings(1));
    // LoadSettings(1) fell back to the section without a number and recorded its name. Both
    // dialogs below are given that name, because the number 1 alone would make them work on
    // [Package1].
    ASSERT_EQ(job.m_szSection, L"Package");

    CSettingsFile file(SettingsPath());
    CSettingsEditor editor(file, 1, job.m_szSection);
    editor.Load();
    EXPECT_EQ(editor.m_nMainWait, 40);
    editor.m_nMainWait = 12;
    ASSERT_TRUE(editor.Save());
    CPackageSettings package(file, 1, Path(""), job.m_szSection);
    package.Load();
    ASSERT_EQ(package.Options().size(), 1u);
    EXPECT_EQ(package.ModelSN(), 54u);
    // The two dialogs save one after the other to the same file. The wait checked below must still
    // be the editor's 12, so this second save may not bring back the 40.
    ASSERT_TRUE(package.Save());

    // The whole text is searched, since Get can only probe a key whose name is known, while a
    // stray section could hold anything.
    EXPECT_EQ(Text().find("Package1"), std::string::npos) << Text();
    EXPECT_EQ(Get(L"Package", L"MainWait"), L"12");
    CUpdateJob again;
    Point(again);
    ASSERT_TRUE(again.LoadSettings(1));
    EXPECT_EQ(again.m_szSection, L"Package");
    EXPECT_EQ(again.m_szMainImage, Path("main.bin"));
    EXPECT_EQ(ReadTableOptions(file, again.m_szSection, again.m_szAppDir, 54).size(), 1u);
}

// Both ends of the range, 0 and 1000, are accepted, and leading zeros are allowed. The parser is
// stricter than the usual library conversions, which would take 12 from "12a" and skip the blank
// in " 5"; here both are refused.
TEST(ServiceFields, AWaitFieldStoresOnlyANumberInRange)
{
    const struct {
        const wchar_t* text;
        bool ok;
        int value;
    } cases[] = {{L"0", true, 0},       {L"25", true, 25},    {L"1000", true, 1000}, {L"0007", true, 7},
                 {L"", false, -1},      {L"1001", false, -1}, {L"12a", false, -1},   {L"-5", false, -1},
                 {L"10000", false, -1}, {L" 5", false, -1}};
    for (const auto& c : cases) {
        // Reset for each case to a number outside the range, so that a refused text which still
        // stored something would show.
        int value = -1;
        EXPECT_EQ(ParseWaitText(c.text, value), c.ok) << platform::WideToUtf8(c.text);
        EXPECT_EQ(value, c.value) << platform::WideToUtf8(c.text); // untouched when refused
    }
}

TEST(ServiceFields, OnlyFilesInsideTheProgramFolderAreKeptByName)
{
    const std::wstring dir = L"C:\\Pkg\\Fw";
    EXPECT_TRUE(IsInProgramFolder(L"C:\\Pkg\\Fw\\main.bin", dir));
    // Letter case, the kind of slash and a trailing separator on the folder make no difference.
    EXPECT_TRUE(IsInProgramFolder(L"c:/pkg/fw/MAIN.BIN", dir + L"\\"));
    EXPECT_FALSE(IsInProgramFolder(L"C:\\Pkg\\main.bin", dir));
    // The file must lie directly in the folder: keeping only the name of one in a subfolder would
    // lose the "sub" part.
    EXPECT_FALSE(IsInProgramFolder(L"C:\\Pkg\\Fw\\sub\\main.bin", dir));
    // The folder's text is a prefix of this path, so a plain prefix comparison would accept it;
    // the match has to end at a separator.
    EXPECT_FALSE(IsInProgramFolder(L"C:\\Pkg\\Fw2\\main.bin", dir));
    EXPECT_FALSE(IsInProgramFolder(L"main.bin", dir));
}

// Below model 19 the fields 1208 and 1209 are hidden and Save must not touch their keys. A missing
// or unknown model name counts as model 1 and so falls on the same side.
TEST_F(Service, EditorBelowModel19KeepsTheSecondAndThirdSecondaryFiles)
{
    struct Case {
        const char* model;
        DWORD expectModel;
        bool newFields;
    } cases[] = {{"M18", 18, false}, {"M19", 19, true}, {"", 1, false}, {"NoSuchModel", 1, false}};
    for (const Case& c : cases) {
        // An empty model name leaves the ModelName line out altogether, which makes that case a
        // missing key, not an empty value.
        Settings(std::string("[Package1]\r\n") + (*c.model ? std::string("ModelName=") + c.model + "\r\n" : "") +
                 "SecondaryPart1=keep1.bin\r\nSecondaryImage=keep2.bin\r\n");
        CSettingsFile file(SettingsPath());
        CSettingsEditor editor(file, 1);
        editor.Load();
        EXPECT_EQ(editor.ModelSN(), c.expectModel) << c.model;
        EXPECT_EQ(editor.IsShown(1208), c.newFields) << c.model;
        EXPECT_EQ(editor.IsShown(1105), c.newFields) << c.model;
        // The setters are called even where the fields are hidden. The new names then sit in the
        // editor, and only the model check in Save keeps them out of the file.
        editor.SetFile(1208, L"new1.bin");
        editor.SetFile(1209, L"new2.bin");
        ASSERT_TRUE(editor.Save());
        EXPECT_EQ(Get(L"Package1", L"SecondaryPart1"), c.newFields ? L"new1.bin" : L"keep1.bin") << c.model;
        EXPECT_EQ(Get(L"Package1", L"SecondaryImage"), c.newFields ? L"new2.bin" : L"keep2.bin") << c.model;
    }
}

TEST_F(Service, EditorOnAnEmptySectionWritesTheDefaults)
{
    Settings("[Package1]\r\nModelName=M54\r\n");
    CSettingsFile file(SettingsPath());
    // Section 2 does not exist in this file. Load falls back to defaults, and Save creates the
    // section and writes them although nothing was edited.
    CSettingsEditor editor(file, 2);
    editor.Load();
    EXPECT_EQ(editor.File(1200), L"SecondaryPart0");
    EXPECT_EQ(editor.m_nSecondaryWait, 20);
    EXPECT_EQ(editor.m_nMainWait, 25);
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(Get(L"Package2", L"MainWait"), L"25");
    EXPECT_EQ(Get(L"Package2", L"DeviceLog"), L"0");
}

TEST_F(Service, UnwritableSettingsFileGivesAMessageNamingIt)
{
    // The parent folder does not exist, so the write must fail. Load does not report this; the
    // failure shows in the result of Save, and the text for the user comes from the file object.
    const std::wstring path = Path("missing-folder/FwPackage.ini");
    CSettingsFile file(path);
    CSettingsEditor editor(file, 1);
    editor.Load();
    EXPECT_FALSE(editor.Save());
    EXPECT_TRUE(file.Failed());
    EXPECT_NE(file.Message().find(path), std::wstring::npos);
    EXPECT_NE(file.Message().find(L"cannot be written"), std::wstring::npos);

    // A fresh file object, so the message checked below comes from the package dialog's save and
    // not from the editor's earlier one.
    CSettingsFile file2(path);
    CPackageSettings package(file2, 1, Path(""));
    package.Load();
    EXPECT_FALSE(package.Save());
    EXPECT_NE(file2.Message().find(path), std::wstring::npos);
}

// ---- Package settings --------------------------------------------------------------------

TEST_F(Service, PackageDialogMainFieldsAtBothBoundaries)
{
    // At opening, models from 19 show the parts; on a change and on writing, from 20.
    struct Case {
        const char* model;
        bool shownAtInit;
        std::wstring field0; // field 1110 after loading
        const wchar_t* writtenKey;
    } cases[] = {
        {"M18", false, L"alt.bin", L"MainImageAlt"},
        {"M19", true, L"p0.bin", L"MainImageAlt"},
        {"M20", true, L"p0.bin", L"MainPart0"},
    };
    // Model 19 is the case that differs between loading and saving. It reaches 19, so field A is
    // loaded from MainPart0 as p0.bin; it is below 20, so Save puts edited.bin into MainImageAlt
    // and MainPart0 keeps p0.bin.
    for (const Case& c : cases) {
        Settings(std::string("[Package1]\r\nModelName=") + c.model +
                 "\r\nMainImageAlt=alt.bin\r\nMainPart0=p0.bin\r\nMainPart1=p1.bin\r\nMainImage=img.bin\r\n");
        CSettingsFile file(SettingsPath());
        CPackageSettings dlg(file, 1, Path(""));
        dlg.Load();
        EXPECT_EQ(dlg.IsShown(PF_MAIN_B), c.shownAtInit) << c.model;
        EXPECT_EQ(dlg.m_fields[PF_MAIN_A], c.field0) << c.model;
        dlg.m_fields[PF_MAIN_A] = L"edited.bin";
        ASSERT_TRUE(dlg.Save());
        EXPECT_EQ(Get(L"Package1", c.writtenKey), L"edited.bin") << c.model;
        // Exactly one of the two keys may take the edit; the other must keep the value the file
        // started with.
        const bool parts = std::wstring(c.writtenKey) == L"MainPart0";
        EXPECT_EQ(Get(L"Package1", L"MainImageAlt"), parts ? L"alt.bin" : L"edited.bin") << c.model;
        EXPECT_EQ(Get(L"Package1", L"MainPart0"), parts ? L"edited.bin" : L"p0.bin") << c.model;
    }

    // A changed selection uses the boundary 20: model 19 hides the parts, model 20 shows them.
    Settings("[Package1]\r\nModelName=M05\r\n");
    CSettingsFile file(SettingsPath());
    CPackageSettings dlg(file, 1, Path(""));
    dlg.Load();
    // SelectModel takes a position in the list counted from zero, so model 19 is at 18 and model
    // 20 at 19.
    dlg.SelectModel(19 - 1);
    EXPECT_FALSE(dlg.IsShown(PF_MAIN_C));
    dlg.SelectModel(20 - 1);
    EXPECT_TRUE(dlg.IsShown(PF_MAIN_C));
    // The values follow the order of the three main fields. For model 20 they are saved as
    // MainPart0, MainPart1 and MainImage, and the alternative key is not created.
    dlg.m_fields = {L"a", L"b", L"c"};
    ASSERT_TRUE(dlg.Save());
    EXPECT_EQ(Get(L"Package1", L"ModelName"), L"M20");
    EXPECT_EQ(Get(L"Package1", L"MainPart0"), L"a");
    EXPECT_EQ(Get(L"Package1", L"MainPart1"), L"b");
    EXPECT_EQ(Get(L"Package1", L"MainImage"), L"c");
    EXPECT_EQ(Get(L"Package1", L"MainImageAlt"), L"<missing>");
}

TEST_F(Service, PackageDialogModelSpecificFieldsAndSwitches)
{
    Settings("[Package1]\r\nModelName=M35\r\nAltPart0=a0\r\nAltPart0B=b0\r\nAltImageB=bi\r\nHeaderVariant=7\r\n"
             "TrySection2=1\r\nMultiPrinter=1\r\nCardExtraFile=keep.bin\r\n"
             "[Package2]\r\nModelName=M41\r\nTrySection2=1\r\n");
    CSettingsFile file(SettingsPath());
    CPackageSettings one(file, 1, Path(""));
    one.Load();
    EXPECT_EQ(one.m_fields[PF_ALT_PART0], L"b0"); // 35: the overriding group
    // The stored 7 is not a variant the dialog keeps: it loads as 2, and the save below writes
    // that 2 even though the field was not edited.
    EXPECT_EQ(one.m_nHeaderVariant, 2);
    EXPECT_TRUE(one.m_switches[PS_TRY_SECTION2]);
    EXPECT_FALSE(one.IsShown(PF_CARD_EXTRA));
    EXPECT_FALSE(one.IsShown(PF_HEADER_OFFSET));
    // For model 35 the alternative fields are tied to the keys ending in B for reading and writing
    // alike, so AltPart0 keeps a0.
    one.m_fields[PF_ALT_IMAGE] = L"new-b.bin";
    one.m_switches[PS_MULTI_PRINTER] = false;
    ASSERT_TRUE(one.Save());
    EXPECT_EQ(Get(L"Package1", L"AltImageB"), L"new-b.bin");
    EXPECT_EQ(Get(L"Package1", L"AltPart0"), L"a0");
    EXPECT_EQ(Get(L"Package1", L"MultiPrinter"), L"0");
    EXPECT_EQ(Get(L"Package1", L"CardExtraFile"), L"keep.bin"); // not this model's field
    EXPECT_EQ(Get(L"Package1", L"HeaderVariant"), L"2");

    // TrySection2 belongs to section 1: section 2's dialog leaves its key alone.
    CPackageSettings two(file, 2, Path(""));
    two.Load();
    EXPECT_TRUE(two.IsShown(PF_ALT_PART0));
    two.m_switches[PS_TRY_SECTION2] = false;
    // Model 41 uses the plain keys: the same group of fields that went to the B keys for model 35
    // is saved here as AltPart1.
    two.m_fields[PF_ALT_PART1] = L"p1";
    ASSERT_TRUE(two.Save());
    EXPECT_EQ(Get(L"Package2", L"TrySection2"), L"1");
    EXPECT_EQ(Get(L"Package2", L"AltPart1"), L"p1");

    struct Shown {
        DWORD model;
        bool card, alt, offset;
    } shown[] = {{36, false, false, false}, {37, true, false, false}, {46, true, false, false},
                 {47, false, false, false}, {48, false, true, false}, {49, false, false, true},
                 {57, false, true, false},  {62, true, false, false}, {71, false, false, false},
                 {85, false, false, true},  {84, false, false, false}};
    // One dialog object goes through all the rows, so a selection must hide the previous model's
    // fields as well as show its own. The rows test both sides of a limit, such as 36 and 37 or 46
    // and 47 for the card field, and no row shows more than one of the three.
    for (const Shown& s : shown) {
        two.SelectModel(int(s.model) - 1);
        EXPECT_EQ(two.IsShown(PF_CARD_EXTRA), s.card) << s.model;
        EXPECT_EQ(two.IsShown(PF_ALT_IMAGE), s.alt) << s.model;
        EXPECT_EQ(two.IsShown(PF_HEADER_OFFSET), s.offset) << s.model;
    }
}

TEST_F(Service, PackageDialogTableOptionsAreRewrittenFromTheList)
{
    std::vector<BYTE> table(64, 'x');
    const char tag[] = "TAG1234";
    // Only the seven letters are copied, without the terminating zero. In a table of 64 bytes they
    // fill offsets 55 to 61 and leave two filler bytes behind them.
    std::copy(tag, tag + 7, table.end() - 9);
    Write("t1.tbl", table);
    Write("t2.tbl", table);
    Settings("[Package1]\r\nModelName=M54\r\nTableOption1=t1.tbl|First\r\nTableOption2=t2.tbl|Second\r\n"
             "TableOption3=t3.tbl|Third\r\nTableOption5=t5.tbl|After a gap\r\n");
    CSettingsFile file(SettingsPath());
    CPackageSettings dlg(file, 1, Path(""));
    dlg.Load();
    ASSERT_EQ(dlg.Options().size(), 3u); // stops at the missing option 4
    EXPECT_EQ(dlg.Options()[0].tag, L"TAG1234");
    EXPECT_EQ(dlg.Options()[2].tag, L""); // file missing

    // Removal shifts the list, so index 0 in the next call is the option that was second.
    dlg.RemoveOption(0);
    // A bar would split the stored value in the wrong place and a line break would end the line in
    // the settings file, so neither may reach the key: the bar is saved as a blank and the line
    // break is gone.
    dlg.SetDescription(0, L"Edited|with separator\r\n");
    ASSERT_TRUE(dlg.AddOption(Path("t1.tbl")));
    ASSERT_TRUE(dlg.Save());
    // Saving numbers the list again from 1: old option 2 becomes 1, old 3 becomes 2, and the added
    // one follows as 3 with a default description. The added file is stored by name, without its
    // folder.
    EXPECT_EQ(Get(L"Package1", L"TableOption1"), L"t2.tbl|Edited with separator");
    EXPECT_EQ(Get(L"Package1", L"TableOption2"), L"t3.tbl|Third");
    EXPECT_EQ(Get(L"Package1", L"TableOption3"), L"t1.tbl|Table option");
    EXPECT_EQ(Get(L"Package1", L"TableOption4"), L"<missing>");
    EXPECT_EQ(Get(L"Package1", L"TableOption5"), L"<missing>"); // the stray key goes too

    // The list holds three options here, so 96 of the 200 calls succeed and the others must leave
    // it unchanged. The same file may be listed more than once.
    for (int i = 0; i < 200; ++i) dlg.AddOption(Path("t1.tbl"));
    EXPECT_EQ(dlg.Options().size(), 99u);
}

// ---- Table choice --------------------------------------------------------------------------

TEST_F(Service, TableTagIsReadBeforeTheEndOfTheFile)
{
    std::vector<BYTE> bytes = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    Write("t.tbl", bytes);
    // With 10 bytes, reading starts at offset 10 - 9 = 1 and takes seven bytes, b to h. For model
    // 22 it starts at 10 - 8 = 2 and takes c to i.
    EXPECT_EQ(ReadTableTag(Path("t.tbl"), 54), L"bcdefgh"); // 9 bytes before the end
    EXPECT_EQ(ReadTableTag(Path("t.tbl"), 22), L"cdefghi"); // model 22: 8 bytes
    // Eight bytes are one too few for the usual distance, which gives an empty tag, but just
    // enough for model 22, where reading starts at offset 0.
    Write("short.tbl", std::vector<BYTE>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    EXPECT_EQ(ReadTableTag(Path("short.tbl"), 54), L"");
    EXPECT_EQ(ReadTableTag(Path("short.tbl"), 22), L"abcdefg");
    Write("empty.tbl", std::vector<BYTE>{});
    EXPECT_EQ(ReadTableTag(Path("empty.tbl"), 54), L"");
    // Reading starts at offset 0 of these nine bytes, and the zero at offset 2 ends the tag early.
    Write("nul.tbl", std::vector<BYTE>{'a', 'b', 0, 'd', 'e', 'f', 'g', 'h', 'i'});
    EXPECT_EQ(ReadTableTag(Path("nul.tbl"), 54), L"ab");
    EXPECT_EQ(ReadTableTag(Path("none.tbl"), 54), L"");
}

TEST_F(Service, TableChoiceListStopsAt100AndShowsTranslatedDescriptionWithTag)
{
    std::string ini = "[Package1]\r\n";
    // More options than the limit and without a gap, so it is the limit that ends the list: the
    // last one read is number 99.
    for (int n = 1; n <= 120; ++n)
        ini += "TableOption" + std::to_string(n) + "=f" + std::to_string(n) + ".tbl|Desc\r\n";
    Settings(ini);
    CSettingsFile file(SettingsPath());
    const auto options = ReadTableOptions(file, L"Package1", Path(""), 54);
    ASSERT_EQ(options.size(), 99u);
    EXPECT_EQ(options.back().n, 99);
    EXPECT_EQ(options.back().file, L"f99.tbl");
    TableOption o{1, L"a.tbl", L"Desc", L"T12"};
    // Only the description passes through the translation function; the tag is added in brackets
    // as it was read.
    EXPECT_EQ(TableChoiceEntry(o, [](const std::wstring& s) { return L"<" + s + L">"; }), L"<Desc> [T12]");
    std::wstring f, d;
    ParseTableOption(L"only-file.tbl", f, d);
    EXPECT_EQ(f, L"only-file.tbl");
    EXPECT_EQ(d, L"");
}

// ---- Image builder ---------------------------------------------------------------------------

TEST_F(Service, ImageBuilderChecksEveryRegionAndLeavesShortPartsZero)
{
    // The parts cover three cases: far shorter than the region, exactly as long as it, and only a
    // few bytes. The regions follow one another, 2048 bytes and then 0x20000, so the third starts
    // at 133120.
    std::vector<BYTE> part1(100, 0x11), part2(0x20000, 0x22), part3 = {1, 2, 3};
    Write("p1.bin", part1);
    Write("p2.bin", part2); // exactly its region: its last byte becomes the check byte
    Write("p3.bin", part3);
    const BuildResult r = BuildImage({Path("p1.bin"), Path("p2.bin"), Path("p3.bin")}, Path("out.bin"));
    ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.message);
    std::vector<BYTE> out;
    DWORD size = 0;
    ASSERT_TRUE(CUpdateJob::ReadWholeFile(Path("out.bin"), out, size));
    ASSERT_EQ(size, BUILT_IMAGE_SIZE);
    for (const ImageRegion& reg : kImageRegions) {
        // The sum runs over the whole region including its last byte, the check byte, which is
        // chosen to bring the total to a multiple of 256.
        const unsigned sum =
            std::accumulate(out.begin() + long(reg.offset), out.begin() + long(reg.offset + reg.size), 0u);
        EXPECT_EQ(sum % 256, 0u) << reg.offset;
    }
    EXPECT_EQ(out[100], 0); // after part 1: zeros
    EXPECT_EQ(out[2046], 0);
    // The 100 bytes of 0x11 add up to 1700, which is 164 modulo 256, so the check byte is 256 -
    // 164 = 92. The zeros after the part add nothing.
    EXPECT_EQ(out[2047], BYTE(0x100 - (100 * 0x11) % 256));
    EXPECT_EQ(out[133120 + 3], 0);
    EXPECT_EQ(out[133120 + 0x4000 - 1], BYTE(0x100 - 6));
}

TEST_F(Service, ImageBuilderRefusesALongPartOrMissingFileAndWritesNothing)
{
    // One byte more than the first region holds. The message must name both the file and the limit
    // of 2048.
    Write("p1.bin", std::vector<BYTE>(2049, 1));
    Write("p2.bin", std::vector<BYTE>(10, 2));
    Write("p3.bin", std::vector<BYTE>(10, 3));
    BuildResult r = BuildImage({Path("p1.bin"), Path("p2.bin"), Path("p3.bin")}, Path("out.bin"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(Path("p1.bin")), std::wstring::npos);
    EXPECT_NE(r.message.find(L"2048"), std::wstring::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));

    // The first part now fits, so the missing second file is the only reason left for the next
    // build to fail.
    Write("p1.bin", std::vector<BYTE>(10, 1));
    r = BuildImage({Path("p1.bin"), Path("nope.bin"), Path("p3.bin")}, Path("out.bin"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(Path("nope.bin")), std::wstring::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));

    // All three parts are usable here. The failure comes from writing the output, so the message
    // must name the output path and not a part.
    r = BuildImage({Path("p1.bin"), Path("p2.bin"), Path("p3.bin")}, Path("no-dir/out.bin"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(Path("no-dir/out.bin")), std::wstring::npos);
}

TEST_F(Service, CancelWritesNothing)
{
    // A dialog that is loaded and edited but never saved leaves the file as it was.
    Settings("[Package1]\r\nModelName=M54\r\nMainWait=25\r\n");
    // Taken after the settings were written and before any dialog exists, so the comparison at the
    // end covers loading as well as editing.
    const std::string before = Text();
    CSettingsFile file(SettingsPath());
    CSettingsEditor editor(file, 1);
    editor.Load();
    editor.m_nMainWait = 99;
    CPackageSettings package(file, 1, Path(""));
    package.Load();
    package.AddOption(Path("x.tbl"));
    EXPECT_EQ(Text(), before);
}

} // namespace
} // namespace vumo::fwupdater
