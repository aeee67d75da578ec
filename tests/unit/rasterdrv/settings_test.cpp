// The printer-data record and the merge of an application's settings into the defaults.
#include "rasterdrv/model/device.h"
#include "rasterdrv/model/settings.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace vumo::rasterdrv;

namespace {

// Reads up to the first NUL, so it relies on the merge having left the form name terminated.
std::u16string FormName(const DriverSettings& s)
{
    return std::u16string(s.dm.dmFormName);
}

// An application record: public part of `size` bytes built from the defaults, then the
// private part when `withPrivate`.
struct AppRecord {
    // Starts from valid defaults, so a test changes just the fields it is about and the rest
    // passes the merge unchanged.
    DriverSettings s = DefaultSettings(u"App printer", false);
    uint16_t size = kDmPublicBytes;
    bool withPrivate = true;

    // Serialises the record as an application would send it. dmSize and dmDriverExtra are
    // overwritten from the members here, so a test must set size and withPrivate; values written
    // straight into s.dm for these two are lost.
    std::vector<uint8_t> Bytes()
    {
        s.dm.dmSize = size;
        s.dm.dmDriverExtra = withPrivate ? kDmPrivateBytes : 0;
        std::vector<uint8_t> b(size + (withPrivate ? kDmPrivateBytes : 0));
        // A size above the structure, such as 300, leaves zeros behind the public part; a smaller
        // one cuts its last fields off.
        std::memcpy(b.data(), &s.dm, std::min<size_t>(size, sizeof s.dm));
        // The private part follows the declared public size, not a fixed offset, and so moves when
        // size changes.
        if (withPrivate) std::memcpy(b.data() + size, s.priv, kDmPrivateBytes);
        return b;
    }
};

// Merges the record into fresh defaults and checks the verdict. The device name differs from the
// application's, so a result named "App printer" shows that the name was taken over.
DriverSettings Merged(AppRecord& app, bool expectOk = true)
{
    DriverSettings s = DefaultSettings(u"Vumo Q1", false);
    const auto bytes = app.Bytes();
    EXPECT_EQ(MergeSettings(bytes, s), expectOk);
    return s;
}

} // namespace

TEST(PrinterData, DefaultsCarryVersionSizeMemoryAndLocaleBits)
{
    struct Case {
        PrinterDataInputs in;
        uint32_t flags;
        uint32_t freeMem;
    };
    // Country codes 1, 2, 55 and 599 leave the foreign flag clear, while 49 and 600 set it. Memory
    // of 100 KB or less gives the default; 101 KB gives 101 × 1024 = 103424. The largest KB value
    // wraps in 32 bits to 0xFFFFFC00, and that wrapped result is what the test pins down.
    const Case cases[] = {
        {{}, 0, kPrinterFreeMemDefault},
        {{false, 0, 1, 1, 1252}, kPrinterFlagPrinterHalftones, kPrinterFreeMemDefault},
        {{false, 0, 0, 49, 1252}, kPrinterFlagForeignCountry, kPrinterFreeMemDefault},
        {{false, 0, 0, 2, 1251}, kPrinterFlagNotAnsi1252, kPrinterFreeMemDefault},
        {{false, 0, 0, 55, 1252}, 0, kPrinterFreeMemDefault},
        {{false, 0, 0, 599, 1252}, 0, kPrinterFreeMemDefault},
        {{false, 0, 0, 600, 932}, kPrinterFlagForeignCountry | kPrinterFlagNotAnsi1252, kPrinterFreeMemDefault},
        {{true, 100, 0, 1, 1252}, 0, kPrinterFreeMemDefault},
        {{true, 101, 0, 1, 1252}, 0, 103424},
        {{true, 4096, 0, 1, 1252}, 0, 4096 * 1024},
        {{true, 0xFFFFFFFF, 0, 1, 1252}, 0, 0xFFFFFC00},
    };
    for (const Case& c : cases) {
        const PrinterData pd = DefaultPrinterData(c.in);
        EXPECT_EQ(pd.wVersion, 0x500);
        EXPECT_EQ(pd.wSize, 104);
        EXPECT_EQ(pd.dwFlags, c.flags) << c.in.nCountryCode << " " << c.in.uAnsiCodePage;
        EXPECT_EQ(pd.dwFreeMem, c.freeMem) << c.in.dwFreeMemKb;
        EXPECT_EQ(pd.dw12, 0u);
        EXPECT_EQ(pd.dw16, 240u);
        EXPECT_EQ(pd.w36, 0);
        EXPECT_EQ(pd.w38, 0);
    }
}

TEST(PrinterData, RegistryRecordIsZeroExtendedAndBounded)
{
    PrinterData pd{};
    // Eight bytes, low byte first: version 0x0500, size 8, flags 2. What the record does not reach
    // becomes 0 and not the default, so dw16 is 0 here instead of 240, and wSize stays the stored
    // 8.
    std::vector<uint8_t> shortRec = {0x00, 0x05, 8, 0, 2, 0, 0, 0};
    ASSERT_TRUE(AcceptPrinterData(shortRec, pd));
    EXPECT_EQ(pd.wSize, 8);
    EXPECT_EQ(pd.dwFlags, kPrinterFlagPrinterHalftones);
    EXPECT_EQ(pd.dwFreeMem, 0u);
    EXPECT_EQ(pd.dw16, 0u);

    // A record longer than the structure is accepted and its surplus dropped; the last element of
    // ab40 shows that the structure was filled.
    std::vector<uint8_t> longRec(300, 0xAB);
    ASSERT_TRUE(AcceptPrinterData(longRec, pd));
    EXPECT_EQ(pd.ab40[63], 0xAB);

    // A refused record must leave the target as it was, so the default dw16 of 240 is still there
    // after both refusals.
    PrinterData untouched = DefaultPrinterData({});
    EXPECT_FALSE(AcceptPrinterData({}, untouched));
    EXPECT_FALSE(AcceptPrinterData(std::vector<uint8_t>(kPrinterDataMaxBytes + 1), untouched));
    EXPECT_EQ(untouched.dw16, 240u);
    // The limit is inclusive: kPrinterDataMaxBytes passes and one byte more does not.
    EXPECT_TRUE(AcceptPrinterData(std::vector<uint8_t>(kPrinterDataMaxBytes), untouched));
}

TEST(Settings, DefaultsHoldEveryListedField)
{
    const DriverSettings s = DefaultSettings(u"A device name that is far longer than thirty-one", true);
    // Cut to 31 characters, which leaves the last of the 32 elements for the terminator.
    EXPECT_EQ(std::u16string(s.dm.dmDeviceName), u"A device name that is far longe");
    EXPECT_EQ(s.dm.dmSpecVersion, 0x401);
    EXPECT_EQ(s.dm.dmDriverVersion, 0x500);
    EXPECT_EQ(s.dm.dmSize, 220);
    EXPECT_EQ(s.dm.dmDriverExtra, 192);
    EXPECT_EQ(s.dm.dmFields, 0x0781FF5Fu);
    EXPECT_EQ(s.dm.dmPaperSize, 513);
    EXPECT_EQ(s.dm.dmPaperWidth, 1057);
    EXPECT_EQ(s.dm.dmPaperLength, 1540);
    EXPECT_EQ(FormName(s), u"Vumo 4x6 Photo Paper");
    EXPECT_EQ(s.dm.dmDefaultSource, 7);
    EXPECT_EQ(s.dm.dmYResolution, 300);
    EXPECT_EQ(s.dm.dmICMIntent, 3u);
    EXPECT_EQ(s.dm.dmMediaType, 270u);
    // The second argument of DefaultSettings shows up in this word: 1 for true, 3 for false.
    EXPECT_EQ(PrvWord(s, 126), 1);
    EXPECT_EQ(PrvWord(DefaultSettings(u"x", false), 126), 3);
    // The two private texts start at offsets 32 and 84; the merge handles them as fields of 52 and
    // 40 bytes.
    EXPECT_STREQ(reinterpret_cast<const char*>(s.priv + 32), "Vumo's customer!");
    EXPECT_STREQ(reinterpret_cast<const char*>(s.priv + 84), "Vumo.oct");
    EXPECT_EQ(s.priv[2], 1);
    EXPECT_EQ(PrvWord(s, 10), 100);
    EXPECT_EQ(PrvWord(s, 24), 100);
    EXPECT_EQ(PrvWord(s, 26), 7);
    EXPECT_EQ(PrvWord(s, 132), 30);
    EXPECT_EQ(PrvWord(s, 134), 100);
    EXPECT_EQ(PrvWord(s, 146), 5);
    EXPECT_EQ(PrvWord(s, 158), 9);
    EXPECT_EQ(s.priv[176], 5);
    EXPECT_EQ(s.priv[178], 40);
}

TEST(Settings, OldRecordOf188BytesWithPaperSize9GetsThePhotoForm)
{
    AppRecord app;
    // 188 bytes end before the ICM and media type fields, so those have to come from the defaults.
    app.size = 188;
    app.withPrivate = false;
    app.s.dm.dmSpecVersion = 0;
    app.s.dm.dmFields = kDmPaperSize | kDmOrientation;
    app.s.dm.dmPaperSize = 9;
    const DriverSettings s = Merged(app);
    // Paper size 9 is not a form of this device and is replaced by 513, together with the form
    // name.
    EXPECT_EQ(s.dm.dmPaperSize, 513);
    EXPECT_EQ(FormName(s), u"Vumo 4x6 Photo Paper");
    EXPECT_EQ(s.dm.dmMediaType, 270u);
    EXPECT_EQ(std::u16string(s.dm.dmDeviceName), u"App printer");
    // The merged record always has the full public size, whatever size the application's record
    // had.
    EXPECT_EQ(s.dm.dmSize, 220);
}

TEST(Settings, DeviceNameKeepsItsTerminatorWhateverTheApplicationSends)
{
    // The application's name fills all 32 characters of its field, without a terminator; the
    // name the library gets is cut to 31 characters and ends in NUL.
    const char16_t full[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // The literal's own NUL makes 33 elements, so the 32 copied below are all letters and digits.
    static_assert(sizeof full / sizeof full[0] == 33);
    AppRecord app;
    std::memcpy(app.s.dm.dmDeviceName, full, 32 * sizeof(char16_t));
    const DriverSettings merged = Merged(app);
    const DriverSettings defaults = DefaultSettings(full, false);
    // Both ways a name gets in are checked: the merge and DefaultSettings.
    for (const DriverSettings* s : {&merged, &defaults}) {
        EXPECT_EQ(s->dm.dmDeviceName[31], u'\0');
        // The length is given explicitly, so the comparison does not itself depend on the
        // terminator being tested.
        EXPECT_EQ(std::u16string(s->dm.dmDeviceName, 31), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    }
}

TEST(Settings, PublicFieldsAreValidated)
{
    struct Case {
        const char* what;
        void (*set)(DevModeW&);
        void (*check)(const DevModeW&);
    };
    // A value out of range falls back to the default, not to the nearest limit: 150 copies become
    // 1, not 99.
    const Case cases[] = {
        {"copies 150", [](DevModeW& d) { d.dmCopies = 150; }, [](const DevModeW& d) { EXPECT_EQ(d.dmCopies, 1); }},
        {"copies 99", [](DevModeW& d) { d.dmCopies = 99; }, [](const DevModeW& d) { EXPECT_EQ(d.dmCopies, 99); }},
        {"scale 0", [](DevModeW& d) { d.dmScale = 0; }, [](const DevModeW& d) { EXPECT_EQ(d.dmScale, 100); }},
        {"scale 1001", [](DevModeW& d) { d.dmScale = 1001; }, [](const DevModeW& d) { EXPECT_EQ(d.dmScale, 100); }},
        {"scale 50", [](DevModeW& d) { d.dmScale = 50; }, [](const DevModeW& d) { EXPECT_EQ(d.dmScale, 50); }},
        {"duplex 7", [](DevModeW& d) { d.dmDuplex = 7; }, [](const DevModeW& d) { EXPECT_EQ(d.dmDuplex, 1); }},
        {"duplex 3", [](DevModeW& d) { d.dmDuplex = 3; }, [](const DevModeW& d) { EXPECT_EQ(d.dmDuplex, 3); }},
        {"collate 5", [](DevModeW& d) { d.dmCollate = 5; }, [](const DevModeW& d) { EXPECT_EQ(d.dmCollate, 0); }},
        {"colour 3", [](DevModeW& d) { d.dmColor = 3; }, [](const DevModeW& d) { EXPECT_EQ(d.dmColor, 1); }},
        {"orientation 3", [](DevModeW& d) { d.dmOrientation = 3; },
         [](const DevModeW& d) { EXPECT_EQ(d.dmOrientation, 1); }},
        {"orientation 2", [](DevModeW& d) { d.dmOrientation = 2; },
         [](const DevModeW& d) { EXPECT_EQ(d.dmOrientation, 2); }},
        {"quality 600",
         [](DevModeW& d) {
             // The resolution is fixed, so both fields return to 300.
             d.dmPrintQuality = 600;
             d.dmYResolution = 600;
         },
         [](const DevModeW& d) {
             EXPECT_EQ(d.dmPrintQuality, 300);
             EXPECT_EQ(d.dmYResolution, 300);
         }},
        {"source 4", [](DevModeW& d) { d.dmDefaultSource = 4; },
         [](const DevModeW& d) { EXPECT_EQ(d.dmDefaultSource, 4); }},
        {"unflagged copies",
         [](DevModeW& d) {
             // 5 copies would be valid, but without its bit in dmFields the value is not looked at
             // and the default stays.
             d.dmCopies = 5;
             d.dmFields &= ~kDmCopies;
         },
         [](const DevModeW& d) { EXPECT_EQ(d.dmCopies, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record each time keeps one case's change out of the next.
        AppRecord app;
        c.set(app.s.dm);
        c.check(Merged(app).dm);
    }
}

TEST(Settings, MediaCodeChoosesTheForm)
{
    struct Case {
        uint8_t code;
        int16_t paper;
        const char16_t* form;
        uint8_t codeAfter;
        uint32_t index;
    };
    // A media code other than 0 decides the form, and paper size and media type are then set to 0.
    // An unknown code such as 9 becomes 3. Codes 3 and 6 have media index 0; 2, 4 and 5 have index
    // 1.
    const Case cases[] = {
        {2, 0, u"Vumo 4x6 Sticker 1X1", 2, 1}, {3, 0, u"Vumo 4x6 Photo Paper", 3, 0},
        {4, 0, u"Vumo 4x6 Photo Paper", 4, 1}, {5, 0, u"Vumo 4x6 Photo Paper", 5, 1},
        {6, 0, u"Vumo 4x6 Photo Paper", 6, 0}, {9, 0, u"Vumo 4x6 Photo Paper", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        AppRecord app;
        app.s.priv[kPrvMediaCode] = c.code;
        // 77 is neither the default 100 nor 0, so the check below can tell a kept word from a
        // reset one.
        SetPrvWord(app.s, kPrvWord24, 77);
        // A selector of 4 that would matter for media types 259 and 260; the media code takes
        // precedence and clears it.
        SetPrvWord(app.s, kPrvMediaSelector, 4);
        const DriverSettings s = Merged(app);
        EXPECT_EQ(s.dm.dmPaperSize, c.paper);
        EXPECT_EQ(s.dm.dmMediaType, 0u);
        EXPECT_EQ(FormName(s), c.form);
        EXPECT_EQ(s.priv[kPrvMediaCode], c.codeAfter);
        EXPECT_EQ(PrvWord(s, kPrvMediaSelector), 0);
        // Codes 4 and 5 force this word back to 100; the others leave the application's value.
        EXPECT_EQ(PrvWord(s, kPrvWord24), (c.code == 4 || c.code == 5) ? 100 : 77);
        EXPECT_EQ(MediaIndex(s), c.index);
    }
}

TEST(Settings, StickerFormSizesAndSurfaceInBothOrientations)
{
    AppRecord app;
    app.s.priv[kPrvMediaCode] = 2;
    DriverSettings s = Merged(app);
    EXPECT_EQ(s.dm.dmPaperWidth, 1060);
    EXPECT_EQ(s.dm.dmPaperLength, 1543);
    // The surface does not follow from the paper width: 1060 tenths of a millimetre at 300 dpi
    // would be about 1252 pixels, not 1212. A change to one pair of numbers does not carry over to
    // the other.
    EXPECT_EQ(SurfaceSize(s).cx, 1212);
    EXPECT_EQ(SurfaceSize(s).cy, 1818);
    // The record is reused with media code 2 still set, as Bytes() changes just the two size
    // fields; orientation 2 swaps width and height of the surface.
    app.s.dm.dmOrientation = 2;
    s = Merged(app);
    EXPECT_EQ(SurfaceSize(s).cx, 1818);
    EXPECT_EQ(SurfaceSize(s).cy, 1212);
}

TEST(Settings, MediaSelectorOfMediaTypes259And260)
{
    struct Case {
        uint32_t type;
        uint16_t sel;
        uint32_t typeAfter;
        const char16_t* form;
        int16_t paper;
        uint16_t selAfter;
    };
    // For types 259 and 260 the selector picks the type: 2 gives 260, 3 gives 259, 4 the sticker
    // type 271, 10 gives 272 and 16 gives 273, while 1 keeps the type. Type 270 is never changed
    // by it; there selector 8 stays and 4 is cleared. The unknown type 300 becomes 270 and loses
    // its selector.
    const Case cases[] = {
        {259, 1, 259, u"Vumo 4x6 Photo Paper", 513, 1},   {260, 1, 260, u"Vumo 4x6 Photo Paper", 513, 1},
        {259, 2, 260, u"Vumo 4x6 Photo Paper", 513, 2},   {260, 4, 271, u"Vumo 4x6 Sticker 1X1", 514, 4},
        {259, 10, 272, u"Vumo 4x6 Photo Paper", 513, 10}, {259, 16, 273, u"Vumo 4x6 Photo Paper", 513, 16},
        {260, 3, 259, u"Vumo 4x6 Photo Paper", 513, 3},   {270, 8, 270, u"Vumo 4x6 Photo Paper", 513, 8},
        {270, 4, 270, u"Vumo 4x6 Photo Paper", 513, 0},   {300, 16, 270, u"Vumo 4x6 Photo Paper", 513, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.sel));
        AppRecord app;
        // The media code stays at its default 0, without which the selector rules would not be
        // reached.
        app.s.dm.dmMediaType = c.type;
        SetPrvWord(app.s, kPrvMediaSelector, c.sel);
        const DriverSettings s = Merged(app);
        EXPECT_EQ(s.dm.dmMediaType, c.typeAfter);
        EXPECT_EQ(FormName(s), c.form);
        EXPECT_EQ(s.dm.dmPaperSize, c.paper);
        EXPECT_EQ(PrvWord(s, kPrvMediaSelector), c.selAfter);
    }
}

TEST(Settings, WithoutPaperSizeBitFormZeroIsFlagged)
{
    AppRecord app;
    // Without the paper size bit the form choice is skipped: media code 2, which would select the
    // sticker form, is dropped and cleared to 0.
    app.s.dm.dmFields = kDmCopies;
    app.s.dm.dmCopies = 3;
    app.s.priv[kPrvMediaCode] = 2;
    const DriverSettings s = Merged(app);
    EXPECT_EQ(s.dm.dmCopies, 3);
    EXPECT_EQ(s.dm.dmPaperSize, 513);
    EXPECT_EQ(FormName(s), u"Vumo 4x6 Photo Paper");
    // 0x1000E is the paper size, length, width and form name bits. They must be set in the result
    // although the application sent just the copies bit, because the merge filled those fields in.
    EXPECT_EQ(s.dm.dmFields & 0x1000Eu, 0x1000Eu);
    EXPECT_EQ(s.priv[kPrvMediaCode], 0);
}

TEST(Settings, RecordSizesTheDeviceAccepts)
{
    struct Case {
        uint16_t size;
        uint16_t spec;
        bool ok;
    };
    // With spec version 0 the size has to be one of 188, 212 or 220. With a version set, other
    // sizes pass too, down to the 72 bytes of the header.
    const Case cases[] = {{188, 0, true},     {212, 0, true},     {220, 0, true},   {200, 0, false},
                          {200, 0x401, true}, {300, 0x401, true}, {72, 0x300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        AppRecord app;
        app.size = c.size;
        app.withPrivate = false;
        app.s.dm.dmSpecVersion = c.spec;
        Merged(app, c.ok);
    }
    DriverSettings s = DefaultSettings(u"x", false);
    // An empty record is not an error; the defaults simply stay.
    EXPECT_TRUE(MergeSettings({}, s));
    // 40 bytes do not even hold the header, so dmSize cannot be read from it.
    const uint8_t tiny[40] = {};
    EXPECT_FALSE(MergeSettings(tiny, s));
    // A header that says it holds no bytes, or fewer than itself, whatever its version.
    for (uint16_t size : {0, 71}) {
        DevModeW head{};
        head.dmSize = size;
        head.dmSpecVersion = 0x401;
        // The span is a full 72 bytes long, so the refusal comes from the declared dmSize and not
        // from the data being short.
        EXPECT_FALSE(MergeSettings({reinterpret_cast<const uint8_t*>(&head), 72}, s)) << size;
    }
}

TEST(Settings, PrivatePartIsTakenOverByTheRules)
{
    AppRecord app;
    uint8_t* p = app.s.priv;
    // The fields are filled to their last byte, so the merge has to write the terminators itself.
    std::memset(p + 32, 'T', 52); // no terminator in either text
    std::memset(p + 84, 'F', 40);
    p[0] = 9;
    p[4] = 8;
    p[5] = 7;
    p[8] = 0x11;
    p[9] = 0x22;
    SetPrvWord(app.s, 10, 0x3344);
    p[12] = 1;
    p[23] = 2;
    p[30] = 3;
    // Flag bytes, some within their range and some beyond it, such as 3 at offset 168 and 5 at 169
    // and 170.
    p[168] = 3;
    p[175] = 2;
    p[169] = 5;
    p[170] = 5;
    p[172] = 1;
    p[174] = 9;
    p[177] = 1;
    p[171] = 1;
    p[173] = 0xEE;
    p[124] = 0xDD;
    p[136] = 0x55;
    p[176] = 0x66;
    p[178] = 0x77;
    p[190] = 0xCC;
    const DriverSettings s = Merged(app);
    const uint8_t* q = s.priv;
    EXPECT_EQ(q[0], 9);
    EXPECT_EQ(q[4], 8);
    EXPECT_EQ(q[5], 0); // not taken over
    EXPECT_EQ(q[8], 0x11);
    EXPECT_EQ(q[9], 0x22);
    EXPECT_EQ(PrvWord(s, 10), 0x3344);
    EXPECT_EQ(q[12], 1);
    EXPECT_EQ(q[23], 2);
    EXPECT_EQ(q[30], 3);
    // 52 bytes were sent; 51 survive and the last becomes NUL, likewise 39 of 40 in the next text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q + 32)), std::string(51, 'T'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q + 84)), std::string(39, 'F'));
    EXPECT_EQ(q[168], 0);
    EXPECT_EQ(q[175], 2);
    // Out of range here gives 1, whereas 5 at offset 170 gives 0. The replacement belongs to the
    // offset and is not simply the device's default, which is 0 for both.
    EXPECT_EQ(q[169], 1);
    EXPECT_EQ(q[170], 0);
    EXPECT_EQ(q[172], 1);
    EXPECT_EQ(q[174], 0);
    EXPECT_EQ(q[177], 1);
    // Cleared although the application sent 1, so this byte is not one the merge takes over.
    EXPECT_EQ(q[171], 0);
    EXPECT_EQ(q[173], 0xEE);
    EXPECT_EQ(q[124], 0xDD);
    EXPECT_EQ(q[176], 5); // stays the default
    EXPECT_EQ(q[178], 40);
    EXPECT_EQ(q[190], 0xCC);
}

TEST(Settings, PrivatePartOfAnotherDriverVersionIsIgnored)
{
    AppRecord app;
    // A private part is read only under the device's own driver version 0x500, since its layout
    // has meaning just there.
    app.s.dm.dmDriverVersion = 0x400;
    // 10 bytes take the terminator along, so the text is a valid one and is passed over purely
    // because of the version.
    std::memcpy(app.s.priv + 84, "Other.oct", 10);
    app.s.priv[8] = 0x42;
    const DriverSettings s = Merged(app);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.priv + 84), "Vumo.oct");
    EXPECT_EQ(s.priv[8], 0);
}

TEST(Settings, RecordCutShortIsReadOnlyAsFarAsItGoes)
{
    AppRecord app;
    app.s.dm.dmCopies = 4;
    auto bytes = app.Bytes();
    // The cut lies behind dmCopies, which must be taken, and well before the private part, which
    // must not be looked for at offset 220.
    bytes.resize(100);                 // dmSize says 220 + 192
    // resize keeps the old capacity, so a read beyond byte 100 of the first vector could go
    // unnoticed by a memory checker; the copy has its own allocation.
    std::vector<uint8_t> exact(bytes); // a heap block of exactly 100 bytes
    DriverSettings s = DefaultSettings(u"x", false);
    ASSERT_TRUE(MergeSettings(exact, s));
    EXPECT_EQ(s.dm.dmCopies, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.priv + 84), "Vumo.oct");
}

namespace {

// Two digits per byte, high half first, so position 2 × i of a failing string is byte i of the
// record.
std::string HexOf(const void* p, size_t cb)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < cb; ++i) {
        const uint8_t v = static_cast<const uint8_t*>(p)[i];
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// Clears the whole field first because the records are compared byte by byte, tail included. The
// source must have at most 31 characters, or no terminator is left.
void SetName(char16_t (&dst)[32], const char16_t* src)
{
    std::fill(std::begin(dst), std::end(dst), u'\0');
    for (size_t i = 0; src[i]; ++i) dst[i] = src[i];
}

// An application's public part with every merged field away from its default.
DevModeW AppPublic(uint16_t size)
{
    DevModeW d{};
    SetName(d.dmDeviceName, u"App printer");
    d.dmSpecVersion = 0x401;
    d.dmDriverVersion = 0x500;
    d.dmSize = size;
    d.dmDriverExtra = 192;
    d.dmFields = 0x0781FF5F;
    d.dmOrientation = 2;
    // Paper size, length, width and form name all disagree with the device's forms, so each must
    // be replaced by the chosen form's values.
    d.dmPaperSize = 9;
    d.dmPaperLength = 1111;
    d.dmPaperWidth = 2222;
    d.dmScale = 50;
    d.dmCopies = 3;
    d.dmDefaultSource = 4;
    d.dmPrintQuality = 600;
    d.dmColor = 1;
    d.dmDuplex = 2;
    d.dmYResolution = 600;
    d.dmTTOption = 2;
    d.dmCollate = 0;
    SetName(d.dmFormName, u"Letter");
    // This and the next field are not taken over: the expected record has 0 in both.
    d.dmLogPixels = 96;
    d.dmBitsPerPel = 8;
    d.dmNup = 2;
    // The 188-byte record ends just before this field. Method, intent and media type therefore
    // reach the device from the 212- and 220-byte records but not from that one.
    d.dmICMMethod = 3;
    d.dmICMIntent = 2;
    d.dmMediaType = 259;
    d.dmDitherType = 5;
    return d;
}

} // namespace

// The whole merged record, byte by byte, against records written out here: every range the
// merge copies holds bytes of its own in the application's record.
TEST(Settings, MergedRecordByteByByte)
{
    // The application's private part: byte i is 0x40 + i (no byte 0, no default value).
    uint8_t distinct[192];
    // The highest value is 0x40 + 191 = 0xFF, so nothing wraps. A byte copied from the wrong
    // offset shows by its value.
    for (int i = 0; i < 192; ++i) distinct[i] = uint8_t(0x40 + i);
    // The same with the flag bytes inside their ranges and media code 0.
    uint8_t inRange[192];
    std::memcpy(inRange, distinct, 192);
    // In the first array this byte is 0xBD, an unknown media code that becomes 3 and clears the
    // selector. With 0 the media type rules apply, and selector bytes c8 c9 survive.
    inRange[125] = 0;
    for (int off : {168, 175}) inRange[off] = 2;
    // Odd offsets get 1 and even ones 0, so both permitted values occur and must come through
    // unchanged.
    for (int off : {169, 170, 172, 174, 177}) inRange[off] = uint8_t(off & 1);

    // What the device keeps: ranges copied, texts cut at 83 and 123, media code 125 and selector
    // 136 from the paper rules, flags 168-177 limited, 176 its own, 178 forced to 40.
    const std::string copied = "404142434400000048494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"  // 0-31
                               "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"  // 32-63
                               "808182838485868788898a8b8c8d8e8f909192009495969798999a9b9c9d9e9f"  // 64-95
                               "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9ba00bc03bebf"  // 96-127
                               "c0c1c2c3c4c5c6c70000cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"  // 128-159
                               "e0e1e2e3e4e5e6e70001000000ed0000050028f3f4f5f6f7f8f9fafbfcfdfeff"; // 160-191
    const std::string copiedInRange = "404142434400000048494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
                                      "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
                                      "808182838485868788898a8b8c8d8e8f909192009495969798999a9b9c9d9e9f"
                                      "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9ba00bc00bebf"
                                      "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
                                      "e0e1e2e3e4e5e6e70201000000ed0002050128f3f4f5f6f7f8f9fafbfcfdfeff";
    // The device's own private part (the application's is not read).
    const std::string own = "0000010000000000000064000000000000000000000000006400070000000000"  // 0-31
                            "56756d6f277320637573746f6d65722100000000000000000000000000000000"  // 32-63
                            "000000000000000000000000000000000000000056756d6f2e6f637400000000"  // 64-95
                            "0000000000000000000000000000000000000000000000000000000000000300"  // 96-127
                            "000000001e006400000000000000000005000500000000000000000009000900"  // 128-159
                            "0000000000000000000000000000000005002800000000000000000000000000"; // 160-191
    // expectPriv refers to one of the strings above, so these must outlive the table.
    struct Case {
        const char* what;
        uint16_t size;
        const uint8_t* priv;
        int16_t paperSize;
        uint32_t icmMethod, icmIntent, mediaType;
        const std::string& expectPriv;
    };
    // The first row has paper size and media type 0 because its media code decides the form. In
    // the last two rows the private part is ignored although version and dmDriverExtra announce
    // it; the older public sizes are enough to rule it out.
    const Case cases[] = {
        {"220 bytes, every private byte its own", 220, distinct, 0, 3, 2, 0, copied},
        {"220 bytes, flags in range, media code 0", 220, inRange, 513, 3, 2, 259, copiedInRange},
        {"188 bytes whose header says 0x401, 0x500 and 192", 188, distinct, 513, 1, 3, 270, own},
        {"212 bytes whose header says 0x401, 0x500 and 192", 212, distinct, 513, 3, 2, 259, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DevModeW pub = AppPublic(c.size);
        std::vector<uint8_t> app(c.size + 192);
        std::memcpy(app.data(), &pub, c.size);
        // Placed right behind the declared public size, so for 188 and 212 bytes there really is a
        // private part that the merge has to leave alone.
        std::memcpy(app.data() + c.size, c.priv, 192);
        DriverSettings s = DefaultSettings(u"Vumo Q1", false);
        ASSERT_TRUE(MergeSettings(app, s));

        // Starts from zero, so a field not set below is expected to be 0 in the merged record,
        // even if the application sent something else there.
        DevModeW e{};
        SetName(e.dmDeviceName, u"App printer");
        e.dmSpecVersion = 0x401;
        e.dmDriverVersion = 0x500;
        e.dmSize = 220;
        e.dmDriverExtra = 192;
        e.dmFields = 0x0781FF5F;
        e.dmOrientation = 2;
        e.dmPaperSize = c.paperSize;
        // The form's own measures, not the 1111 and 2222 of the application.
        e.dmPaperLength = 1540;
        e.dmPaperWidth = 1057;
        e.dmScale = 50;
        e.dmCopies = 3;
        e.dmDefaultSource = 4;
        e.dmPrintQuality = 300;
        e.dmColor = 1;
        e.dmDuplex = 2;
        e.dmYResolution = 300;
        e.dmTTOption = 1;
        e.dmCollate = 0;
        SetName(e.dmFormName, u"Vumo 4x6 Photo Paper");
        e.dmNup = 1;
        e.dmICMMethod = c.icmMethod;
        e.dmICMIntent = c.icmIntent;
        e.dmMediaType = c.mediaType;
        e.dmDitherType = 1;
        // Comparing the whole structure also covers the tails of both names, where letters of a
        // longer earlier name could remain, and the fields no other test looks at.
        EXPECT_EQ(HexOf(&s.dm, sizeof s.dm), HexOf(&e, sizeof e));
        EXPECT_EQ(HexOf(s.priv, sizeof s.priv), c.expectPriv);
    }
}
