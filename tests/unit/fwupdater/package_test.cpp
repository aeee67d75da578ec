// The firmware package: settings keys and defaults, section choice, header probes, model
// and version out of the image headers.
#include "fwupdater/model/settings_values.h"
#include "fwupdater/model/updater_app.h"
#include "link/updater_catalogue.h"
#include "package_fixture.h"

namespace vumo::fwupdater {
namespace {

using testing::ImageHeader;
using testing::MakeImage;
using Package = testing::PackageDir;

// Follows a firmware package from its settings file to the model, versions and waits that a job
// ends up with. Each test writes images and settings, points a job at the directory and calls
// LoadSettings, which picks a section and reads its keys. ReadPackage then opens the images and
// takes the rest from their headers. Many tests use a fresh job for each case, because a job keeps
// what it has read. The remaining tests check the number parsers, the file reader and the model
// catalogue directly.
TEST_F(Package, FallbackSectionIsUsedOnlyWhenSectionOneIsAbsent)
{
    // The inner braces are one header with all defaults, so this is a valid image with its header
    // at HEADER_OFFSET_MAIN.
    Write("main.bin", MakeImage(0x2000, {{}}));
    struct Case {
        // The second case finds the section despite its lower-case name and still reports
        // "Package1". Its wait is the default 25, not 7, because keys missing from section one are
        // not borrowed from the fallback. The third shows that the order in the file does not
        // matter.
        const char* settings;
        const wchar_t* section;
        WORD mainWait;
    } cases[] = {
        {"[Package]\r\nMainImage=main.bin\r\nMainWait=7\r\n", L"Package", 7},
        {"[Package]\r\nMainImage=main.bin\r\nMainWait=7\r\n[package1]\r\nMainImage=main.bin\r\n", L"Package1", 25},
        {"[Package1]\r\nMainImage=main.bin\r\n[Package]\r\nMainWait=7\r\n", L"Package1", 25},
    };
    for (const Case& c : cases) {
        Settings(c.settings);
        CUpdateJob job;
        Point(job);
        EXPECT_TRUE(job.LoadSettings(1)) << c.settings;
        EXPECT_EQ(job.m_szSection, c.section) << c.settings;
        EXPECT_EQ(job.m_wMainExtraWait, c.mainWait) << c.settings;
    }
    // Section 2 never falls back: every key takes its default, no image is named.
    Settings("[Package]\r\nMainImage=main.bin\r\n");
    CUpdateJob job;
    Point(job);
    job.LoadSettings(2);
    EXPECT_EQ(job.m_szSection, L"Package2");
    // With no image named, the path is the bare program directory, so reading the package fails.
    EXPECT_EQ(job.m_szMainImage, Path(""));
    EXPECT_FALSE(job.ReadPackage());
}

TEST_F(Package, DefaultsAndFileKeys)
{
    Write("main.bin", MakeImage(0x2000, {{}}));
    // MainImage is left out on purpose, so the name must come from MainImageAlt. Cpu2Image is
    // present but empty, which must not fall back to the key's name.
    Settings("[Package1]\r\nMainImageAlt=main.bin\r\nGenericPart0=g0.bin\r\nMainPart0=m0.bin\r\n"
             "SecondaryImageOn=1\r\nSecondaryPart1=s1.bin\r\nCpu2Image=\r\nSecondCpu=1\r\n");
    CUpdateJob job;
    Point(job);
    ASSERT_TRUE(job.LoadSettings(1));
    EXPECT_EQ(job.m_szMainImage, Path("main.bin"));
    EXPECT_EQ(job.m_szGenericPart0, Path("g0.bin"));
    EXPECT_EQ(job.m_szGenericPart1, Path("GenericPart1")); // a file key defaults to its own name
    EXPECT_EQ(job.m_szGenericImage, Path("GenericImage"));
    EXPECT_EQ(job.m_szMainPart1, Path("MainPart1"));
    // These two keys default to empty, unlike the file keys above that default to their own names.
    EXPECT_TRUE(job.m_szCardExtraFile.empty());
    EXPECT_TRUE(job.m_szAltPart0.empty());
    EXPECT_EQ(job.m_szSecondaryPart0, Path("SecondaryPart0"));
    EXPECT_EQ(job.m_szSecondaryPart1, Path("s1.bin"));
    EXPECT_EQ(job.m_szModelName, L"ModelName");
    EXPECT_EQ(job.m_wSecondaryExtraWait, 20);
    EXPECT_EQ(job.m_wMainExtraWait, 25);
    EXPECT_FALSE(job.m_bSecondCpu); // on without a second-processor image: off
    EXPECT_FALSE(job.m_bEepromFile);
}

TEST_F(Package, MissingMainImageStopsAfterHeaderVariant)
{
    Settings("[Package1]\r\nMainImage=absent.bin\r\nModelName=M54\r\nHeaderVariant=2\r\nShowCountdown=1\r\n");
    CUpdateJob job;
    Point(job);
    // The check for the main image comes in the middle of loading. Keys read before it keep their
    // values after the failure, the later ones stay as constructed.
    EXPECT_FALSE(job.LoadSettings(1));
    EXPECT_EQ(job.m_szModelName, L"M54");
    EXPECT_EQ(job.m_nHeaderVariant, 2);
    EXPECT_FALSE(job.m_bShowCountdown); // not read
    // Zero and not the default 25 shows that the wait was never read.
    EXPECT_EQ(job.m_wMainExtraWait, 0);
}

TEST_F(Package, SwitchesAreOnOnlyForOne)
{
    Write("main.bin", MakeImage(0x2000, {{}}));
    // A switch is compared with 1, not tested for nonzero, so "2" and "-1" are off. "yes" and the
    // empty value read as 0.
    for (const char* value : {"2", "0", "-1", "yes", "", "01", " 1"}) {
        Settings(std::string("[Package1]\r\nMainImage=main.bin\r\nShowCountdown=") + value +
                 "\r\nNoRestartWait=" + value + "\r\nMultiPrinter=" + value + "\r\n");
        CUpdateJob job;
        Point(job);
        ASSERT_TRUE(job.LoadSettings(1));
        const bool on = std::string(value) == "01" || std::string(value) == " 1"; // the integer 1
        EXPECT_EQ(job.m_bShowCountdown, on) << value;
        EXPECT_EQ(job.m_bNoRestartWait, on) << value;
        EXPECT_EQ(job.m_bMultiPrinter, on) << value;
    }
}

TEST_F(Package, BootImagesNeedAFile)
{
    Write("main.bin", MakeImage(0x2000, {{}}));
    const char* base = "[Package1]\r\nMainImage=main.bin\r\nBootImagesOn=1\r\n";
    struct Case {
        const char* extra;
        // The switch alone is not enough: at least one boot image must be named. The file b.bin is
        // never written, so loading checks only that there is a name.
        bool on;
    } cases[] = {{"", false}, {"BootImageA=\r\nBootImageB=\r\n", false}, {"BootImageB=b.bin\r\n", true}};
    for (const Case& c : cases) {
        Settings(std::string(base) + c.extra);
        CUpdateJob job;
        Point(job);
        ASSERT_TRUE(job.LoadSettings(1));
        EXPECT_EQ(job.m_bBootImages, c.on) << c.extra;
        EXPECT_EQ(job.m_szBootImageB.empty(), !c.on) << c.extra;
    }
}

TEST_F(Package, EepromKeysAreReadOnlyWithTheirSwitch)
{
    Write("main.bin", MakeImage(0x2000, {{}}));
    Settings("[Package1]\r\nMainImage=main.bin\r\nEepromFileOn=1\r\nEepromAddress=0A:1f\r\nEepromFile=ee.bin\r\n");
    CUpdateJob job;
    Point(job);
    ASSERT_TRUE(job.LoadSettings(1));
    EXPECT_TRUE(job.m_bEepromFile);
    // The two groups form the high and the low byte: 0A and 1f give 0x0A1F.
    EXPECT_EQ(job.m_wEepromAddr, 0x0A1F);
    EXPECT_EQ(job.m_szEepromFile, Path("ee.bin"));

    Settings("[Package1]\r\nMainImage=main.bin\r\nEepromFileOn=2\r\nEepromAddress=0A:1f\r\nEepromFile=ee.bin\r\n");
    CUpdateJob off;
    Point(off);
    ASSERT_TRUE(off.LoadSettings(1));
    // The address and file keys are still in the settings, but with the switch at 2 they are not
    // taken over.
    EXPECT_EQ(off.m_wEepromAddr, 0);
    EXPECT_TRUE(off.m_szEepromFile.empty());
}

TEST(SettingsValues, EepromAddressForms)
{
    // The first group is the high byte, so "1F" alone gives 0x1F00. A group may have one digit, as
    // in "A:F", which gives 0x0A0F. A third group is ignored, and in "1 g2" the bad second group
    // counts as zero.
    struct Case {
        const wchar_t* text;
        WORD addr;
    } cases[] = {
        {L"0A:1f", 0x0A1F}, {L"0a 1F", 0x0A1F},    {L"0A-1F", 0x0A1F}, {L"0A1F", 0x0A1F},
        {L"A 1F", 0x0A1F},  {L"A:F", 0x0A0F},      {L"1F", 0x1F00},    {L"", 0},
        {L"zz", 0},         {L"12:34:56", 0x1234}, {L"1 g2", 0x0100},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseEepromAddress(c.text), c.addr) << platform::WideToUtf8(c.text);
}

TEST(SettingsValues, NumbersAsTheProfileReaderReadsThem)
{
    EXPECT_EQ(ParseProfileInt(L"25"), 25);
    // Reading stops at the first character that does not belong to the number, so the sign and the
    // 3 count and the x does not.
    EXPECT_EQ(ParseProfileInt(L"-3x"), -3);
    EXPECT_EQ(ParseProfileInt(L"x3"), 0);
    // Values that are too large are held at the limit instead of wrapping, and the hexadecimal
    // reader does the same with nine digits below.
    EXPECT_EQ(ParseProfileInt(L"99999999999"), INT32_MAX);
    EXPECT_EQ(ParseHexNumber(L"1040"), 0x1040u);
    EXPECT_EQ(ParseHexNumber(L"0x200"), 0x200u);
    EXPECT_EQ(ParseHexNumber(L"7fg"), 0x7Fu);
    EXPECT_EQ(ParseHexNumber(L"123456789"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseHexNumber(L""), 0u);
}

// A job whose settings have been loaded from `settings` with image files already written.
struct Loaded : Package {
    CUpdateJob job;
    // Adds the section line itself, so the caller passes only keys. The main image must already be
    // written, because loading fails without it.
    bool Load(const std::string& settings)
    {
        Settings("[Package1]\r\n" + settings);
        Point(job);
        return job.LoadSettings(1);
    }
};

TEST_F(Loaded, HeaderVariantTwoTakesTheLowHeaderAndWaitA)
{
    Write("main.bin",
          MakeImage(0x2000,
                    {{.offset = 0x40, .waitA = 31, .waitB = 32, .version = "2.00"},
                     {.offset = 0x1040, .waitA = 41, .waitB = 42, .version = "1.00"}}));
    ASSERT_TRUE(Load("MainImage=main.bin\r\nHeaderVariant=2\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    EXPECT_EQ(job.m_szFileVersion, L"2.00");
    EXPECT_EQ(job.m_wMainWait, 31);

    CUpdateJob plain;
    Point(plain);
    Settings("[Package1]\r\nMainImage=main.bin\r\n");
    ASSERT_TRUE(plain.LoadSettings(1));
    ASSERT_TRUE(plain.ReadPackage());
    EXPECT_EQ(plain.m_szFileVersion, L"1.00");
    // Without the variant the header at 0x1040 is used, and the wait comes from its second field,
    // 42 instead of 41.
    EXPECT_EQ(plain.m_wMainWait, 42);
}

TEST_F(Loaded, HeaderProbesConfiguredOffsetThenMainThenLow)
{
    struct Case {
        const char* name;
        const char* settings;
        std::vector<BYTE> image;
        const wchar_t* version;
    } cases[] = {
        {"third probe", "ModelName=M54\r\n", MakeImage(0x2000, {{.offset = 0x40, .version = "3.33"}}), L"3.33"},
        {"configured offset, model 54", "ModelName=M54\r\nHeaderOffset=200\r\n",
         MakeImage(0x2000, {{.offset = 0x200, .version = "2.22"}, {.offset = 0x1040, .version = "1.11"}}), L"2.22"},
        {"configured offset ignored below model 49", "ModelName=M10\r\nHeaderOffset=200\r\n",
         MakeImage(0x2000, {{.offset = 0x200, .version = "2.22"}, {.offset = 0x1040, .version = "1.11"}}), L"1.11"},
        {"configured offset past the end", "ModelName=M54\r\nHeaderOffset=FFFFFFF0\r\n",
         MakeImage(0x2000, {{.offset = 0x1040, .version = "1.11"}}), L"1.11"},
        {"header cut by the end of the file", "ModelName=M54\r\n",
         MakeImage(0x104A, {{.offset = 0x40, .version = "4.44"}}), L"4.44"},
    };
    for (Case& c : cases) {
        // From 0x1040 to the end at 0x104A only 10 bytes are left, while the version starts at
        // byte 11. The probe must reject this mark and go on to 0x40.
        if (std::string(c.name) == "header cut by the end of the file") {
            // "VM " at 0x1040, but the header does not fit: not a header.
            c.image[0x1040] = 'V';
            c.image[0x1041] = 'M';
            c.image[0x1042] = ' ';
        }
        Write("main.bin", c.image);
        CUpdateJob fresh;
        Point(fresh);
        Settings(std::string("[Package1]\r\nMainImage=main.bin\r\n") + c.settings);
        ASSERT_TRUE(fresh.LoadSettings(1)) << c.name;
        ASSERT_TRUE(fresh.ReadPackage()) << c.name;
        EXPECT_EQ(fresh.m_szFileVersion, c.version) << c.name;
    }
}

TEST_F(Loaded, ModelVersionAndVidPidFromTheHeader)
{
    Write("main.bin", MakeImage(0x2000, {{.pid = 0x0503, .version = "1.07"}}));
    ASSERT_TRUE(Load("MainImage=main.bin\r\nModelName=anything\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    // The high word is the vendor id 0x0D16 and the low word the pid from the header.
    EXPECT_EQ(job.m_dwFileVidPid, 0x0D160503u);
    EXPECT_EQ(job.m_dwVidPid, 0x0D160503u);
    EXPECT_EQ(job.m_dwModelSN, 69u);
    EXPECT_EQ(job.m_dwFileModelSN, 69u);
    // The header's pid decides the model, and the name "anything" from the settings is replaced.
    EXPECT_EQ(job.m_szModelText, L"M69");
    EXPECT_EQ(job.m_szFileModelText, L"M69");
    EXPECT_EQ(job.m_szFileVersion, L"1.07");
    EXPECT_TRUE(job.m_szFileVersion2.empty());
}

TEST_F(Loaded, ModelByNameKeepsTheHeaderModelApart)
{
    Write("main.bin", MakeImage(0x2000, {{.pid = 0x0503}}));
    // ModelByName turns the priority round: the named model, matched in any letter case, decides
    // the job's model and id. The header's model is kept separately as the file's.
    ASSERT_TRUE(Load("MainImage=main.bin\r\nModelName=m78\r\nModelByName=1\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    EXPECT_EQ(job.m_dwModelSN, 78u);
    EXPECT_EQ(job.m_dwVidPid, 0x0D16050Au);
    EXPECT_EQ(job.m_dwFileModelSN, 69u);
    EXPECT_EQ(job.m_szFileModelText, L"M69");
}

TEST_F(Loaded, UnknownHeaderPidKeepsTheNamedModel)
{
    Write("main.bin", MakeImage(0x2000, {{.pid = 0x7777}}));
    ASSERT_TRUE(Load("MainImage=main.bin\r\nModelName=M54\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    EXPECT_EQ(job.m_dwModelSN, 54u);
    // The id still comes from the header although the catalogue has no such pid. Only the model
    // number falls back to the name.
    EXPECT_EQ(job.m_dwVidPid, 0x0D167777u);
    EXPECT_EQ(job.m_dwFileModelSN, 54u);
}

TEST_F(Loaded, Model26VersionCarriesTheRegionOfItsVariantAsThePrinterReportsIt)
{
    // Variant byte, the package's version text, the version text a printer of that region
    // reports at the same version (region table of models 26-31 and 40).
    struct Case {
        BYTE variant;
        const wchar_t* file;
        const wchar_t* printer;
    } cases[] = {
        {2, L"1.30 CN", L"1.30 CN1"},  {18, L"1.30 CN", L"1.30 CN2"},   {34, L"1.30 CN", L"1.30 CN3"},
        {50, L"1.30 CN", L"1.30 CN4"}, {66, L"1.30 CN", L"1.30 CN5"},   {3, L"1.30 NA", L"1.30 NA"},
        {4, L"1.30 SA", L"1.30 SA"},   {5, L"1.30 EU/R", L"1.30 EU/R"}, {6, L"1.30 IN", L"1.30 IN"},
        {17, L"1.30 AP", L"1.30 AP"},  {1, L"1.30 ME", L"1.30 ME"},     {7, L"1.30 ME", L"1.30 ME1"},
        {255, L"1.30 ME", L"1.30 ME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.variant));
        // The header holds only "1.30", so the region in the expected text has to come from the
        // variant byte set next.
        auto image = MakeImage(0x2000, {{.pid = 0x0109, .version = "1.30"}});
        image[IMAGE_VARIANT_BYTE] = c.variant;
        Write("main.bin", image);
        CUpdateJob fresh;
        Point(fresh);
        Settings("[Package1]\r\nMainImage=main.bin\r\nModelName=M26\r\n");
        ASSERT_TRUE(fresh.LoadSettings(1));
        ASSERT_TRUE(fresh.ReadPackage());
        EXPECT_EQ(fresh.m_szFileVersion, c.file);
        // Up to date at the same version and region; older one version back.
        EXPECT_FALSE(IsOlderVersion(c.printer, fresh.m_szFileVersion));
        std::wstring older = c.printer;
        // Turns "1.30" into "1.29" and leaves the region text as it was.
        older[3] = L'9';
        older[2] = L'2';
        EXPECT_TRUE(IsOlderVersion(older, fresh.m_szFileVersion)) << platform::WideToUtf8(older);
    }
    // A printer of another region at the same version: the texts compare as they stand.
    EXPECT_TRUE(IsOlderVersion(L"1.30 IN", L"1.30 NA"));
    EXPECT_FALSE(IsOlderVersion(L"1.30 SA", L"1.30 NA"));
}

TEST_F(Loaded, DualBankImageCarriesASecondVersion)
{
    // The second version is looked for only when the file has exactly this size, which is why one
    // added byte below is enough to lose it.
    auto image = MakeImage(DUAL_BANK_IMAGE_SIZE, {{.pid = 0x010E, .version = "1.40"}});
    const std::string second = "2.01.003";
    // The second version's place is counted from the start of the header, not of the file, and its
    // text is eight characters long.
    std::copy(second.begin(), second.end(), image.begin() + HEADER_OFFSET_MAIN + DUAL_BANK_VERSION_OFFSET);
    Write("main.bin", image);
    ASSERT_TRUE(Load("MainImage=main.bin\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    EXPECT_EQ(job.m_szFileVersion2, L"2.01.003");

    // The same image one byte longer, or for another model: no second version.
    image.push_back(0);
    Write("main.bin", image);
    CUpdateJob longer;
    Point(longer);
    ASSERT_TRUE(longer.LoadSettings(1));
    ASSERT_TRUE(longer.ReadPackage());
    EXPECT_TRUE(longer.m_szFileVersion2.empty());
}

TEST_F(Loaded, SecondaryHeaderAtTheLowOffsetWins)
{
    Write("main.bin", MakeImage(0x2000, {{}}));
    Write("sec0.bin",
          MakeImage(
              0x2000,
              {{.offset = 0x40, .waitA = 9, .version = "0.90"}, {.offset = 0x1040, .waitA = 8, .version = "0.80"}}));
    ASSERT_TRUE(Load("MainImage=main.bin\r\nSecondaryImageOn=1\r\nSecondaryPart0=sec0.bin\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    // This is the reverse of the main image's order, where 0x1040 is tried before 0x40. The wait
    // of 9 is the first wait field, since the second is 22 in both headers.
    EXPECT_EQ(job.m_szSecondaryVersion, L"0.90");
    EXPECT_EQ(job.m_wSecondaryWait, 9);
}

TEST_F(Loaded, ExtraImagesGiveTheirVersionsOrFailTheRead)
{
    Write("main.bin", MakeImage(0x2000, {{}}));
    // These images carry no "VM " header, only a version text at a fixed offset. That also makes
    // cpu2.bin useful below as a secondary image without a header.
    std::vector<BYTE> cpu2(0x100, 0), alt(0x100, 0);
    std::copy_n("C2.1", 4, cpu2.begin() + CPU2_VERSION_OFFSET);
    std::copy_n("A3.2", 4, alt.begin() + ALT_VERSION_OFFSET);
    Write("cpu2.bin", cpu2);
    Write("alt.bin", alt);
    ASSERT_TRUE(
        Load("MainImage=main.bin\r\nSecondCpu=1\r\nCpu2Image=cpu2.bin\r\nAltPart0=a0.bin\r\nAltImage=alt.bin\r\n"));
    ASSERT_TRUE(job.ReadPackage());
    EXPECT_EQ(job.m_szCpu2Version, L"C2.1");
    EXPECT_EQ(job.m_szAltVersion, L"A3.2");

    struct Case {
        const char* name;
        const char* settings;
    } failures[] = {
        {"secondary missing", "SecondaryImageOn=1\r\nSecondaryPart0=none.bin\r\n"},
        {"secondary without header", "SecondaryImageOn=1\r\nSecondaryPart0=cpu2.bin\r\n"},
        {"second processor missing", "SecondCpu=1\r\nCpu2Image=none.bin\r\n"},
        {"alternative missing", "AltPart0=a0.bin\r\nAltImage=none.bin\r\n"},
    };
    for (const Case& c : failures) {
        CUpdateJob fresh;
        Point(fresh);
        Settings(std::string("[Package1]\r\nMainImage=main.bin\r\n") + c.settings);
        // Loading accepts all of these settings, and the failure shows only when the images are
        // read.
        ASSERT_TRUE(fresh.LoadSettings(1)) << c.name;
        EXPECT_FALSE(fresh.ReadPackage()) << c.name;
    }
}

TEST_F(Loaded, NoHeaderOrNoSectionFailsTheRead)
{
    Write("main.bin", std::vector<BYTE>(0x2000, 0));
    // Loading needs only that the image exists, so a file of zeros passes here and fails in
    // ReadPackage.
    ASSERT_TRUE(Load("MainImage=main.bin\r\n"));
    EXPECT_FALSE(job.ReadPackage());

    // Without the section the main image is the program directory itself.
    CUpdateJob empty;
    Point(empty);
    Settings("[Other]\r\nMainImage=main.bin\r\n");
    EXPECT_TRUE(empty.LoadSettings(1));
    // The fallback name is set even though the file has no such section either.
    EXPECT_EQ(empty.m_szSection, L"Package");
    EXPECT_FALSE(empty.ReadPackage());
}

TEST_F(Package, ReadWholeFilePadsWithZeros)
{
    // A file larger than one piece shows that the pieces are joined in full.
    Write("data.bin", std::vector<BYTE>(3u << 20, 0x5A)); // more than one 1 MiB piece
    std::vector<BYTE> data{1, 2, 3};
    DWORD size = 99;
    ASSERT_TRUE(CUpdateJob::ReadWholeFile(Path("data.bin"), data, size));
    EXPECT_EQ(size, 3u << 20);
    // The buffer is ten zero bytes longer than the file, while the reported size counts only the
    // file's own bytes.
    ASSERT_EQ(data.size(), (3u << 20) + 10);
    EXPECT_EQ(data[size - 1], 0x5A);
    EXPECT_EQ(std::count(data.begin() + size, data.end(), 0), 10);

    EXPECT_FALSE(CUpdateJob::ReadWholeFile(Path("absent.bin"), data, size));
    // A failed read must also clear what the previous call left in the buffer and in the size.
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(CUpdateJob::ReadWholeFile(Path(""), data, size)); // a directory
}

TEST(UpdaterCatalogue, PlaceholderRowsNeverMatchAVidPid)
{
    link::UpdaterModel model;
    EXPECT_TRUE(link::FindUpdaterModelByVidPid(0x0D16050B, model));
    EXPECT_EQ(model.dwModelSN, 82u);
    EXPECT_FALSE(link::FindUpdaterModelByVidPid(0xFFFFFFFF, model));
    EXPECT_FALSE(link::FindUpdaterModelByVidPid(0x0D16FFFF, model));
    ASSERT_TRUE(link::FindUpdaterModelByName(L"M85", false, model));
    EXPECT_EQ(model.dwModelSN, 85u);
    // A model without an id of its own can be found by name, but its id must never match a
    // printer.
    EXPECT_EQ(model.dwVidPid, link::VIDPID_NEVER);
    // The second argument says whether letter case is ignored, so "m85" is found only with true.
    EXPECT_FALSE(link::FindUpdaterModelByName(L"m85", false, model));
    EXPECT_TRUE(link::FindUpdaterModelByName(L"m85", true, model));
    // The names "end" and "start" must not be found as models, even when letter case is ignored.
    EXPECT_FALSE(link::FindUpdaterModelByName(L"end", true, model));
    EXPECT_FALSE(link::FindUpdaterModelByName(L"start", true, model));
    EXPECT_FALSE(link::GetUpdaterModel(90, model));
    // Row 89 is still valid and 90 is not, which fixes the upper end of the catalogue.
    EXPECT_TRUE(link::GetUpdaterModel(89, model));
}

} // namespace
} // namespace vumo::fwupdater
