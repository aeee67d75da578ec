// The test build of the driver under wine, loaded and called the way the spooler and the
// graphics engine do, against the fake engine and the fake rendering library: whole
// documents with byte-exact records, the failure paths, and the surface lock across threads.
#include "driver_host.h"
#include "rasterdrv/model/forward.h"
#include "rasterdrv/model/settings.h"
#include "tests/support/rasterdrv/fake_engine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vumo::test;
namespace rd = vumo::rasterdrv;

namespace {

using vumo::test::Hex;
// Hexes the raw bytes of a whole object, padding included, by passing its address to the
// two-argument Hex. Numbers come out in memory order, so uint32_t 0x00F00021 gives 2100f000, and
// an array argument such as gp covers all of its elements.
template <class T> std::string Hex(const T& v)
{
    return Hex(&v, sizeof v);
}

// Renders one clip batch as "more,count:" and then the rectangles in hex. No rectangles and
// nothing to follow gives "0,0:"; the first 50 of 120 rectangles start with "1,50:".
std::string ClipText(uint32_t more, const std::vector<rd::Rect32>& rects)
{
    return std::to_string(more) + "," + std::to_string(rects.size()) + ":" +
        Hex(rects.data(), rects.size() * sizeof(rd::Rect32));
}

// The colour translation record as the fake library logs it (the entry pointer is checked
// to point just behind the header, not compared).
std::string XlateText(uint32_t uniq, uint32_t fl, uint16_t src, uint16_t dst, const std::vector<uint32_t>& entries)
{
    // The fields before the entry pointer take 4 + 4 + 2 + 2 + 4 = 16 bytes. Hashing out just
    // those 16 leaves the pointer out of the comparison, since its value changes from run to run.
    rd::XlateHeader h{uniq, fl, src, dst, uint32_t(entries.size()), 0};
    return Hex(&h, 16) + " entries=behind:" + Hex(entries.data(), entries.size() * 4);
}

rd::Rect32 R(LONG l, LONG t, LONG r, LONG b)
{
    return {l, t, r, b};
}

// Joins log lines for a failure message. Each line is cut to 400 characters, because a record with
// settings, bitmap rows or 50 clip rectangles would drown the rest.
std::string Dump(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines) s += "  " + l.substr(0, 400) + "\n";
    return s;
}

// A thread running `f`. When it has not finished in time the thread is left behind (the
// driver holds it in a wait that never ends), and so is its function.
class CThread {
public:
    // The function is moved to the heap and not kept in the object, so that a thread still blocked
    // after the object is destroyed does not run on freed memory of the function itself.
    explicit CThread(std::function<void()> f) : m_pf(new std::function<void()>(std::move(f)))
    {
        // The lambda captures nothing, so it converts to a plain thread procedure; the function to
        // run travels through the LPVOID parameter.
        m_h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                (*static_cast<std::function<void()>*>(p))();
                return 0;
            },
            m_pf, 0, nullptr);
    }
    // Gives the thread up to ten more seconds. The function is deleted after a successful wait;
    // otherwise it stays allocated for the thread that may still use it. Closing the handle does
    // not stop the thread.
    ~CThread()
    {
        if (Wait(10000)) delete m_pf;
        if (m_h) CloseHandle(m_h);
    }
    // Handle and function have one owner; a copy would close and delete them a second time.
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // False means either a timeout or a thread that could not be created. A finished thread's
    // handle stays signalled, so waiting again after a success returns true at once; the
    // destructor relies on that.
    bool Wait(DWORD ms) const { return m_h && WaitForSingleObject(m_h, ms) == WAIT_OBJECT_0; }

private:
    std::function<void()>* m_pf;
    HANDLE m_h;
};

// Runs `f` on a thread of its own; false when it has not finished within ten seconds.
bool OnThread(std::function<void()> f)
{
    // The temporary lives until the return expression has been evaluated, so a stuck thread costs
    // a second ten-second wait in the destructor before false comes back. A failing ASSERT inside
    // the function leaves just that function: the thread still finishes and this returns true,
    // with the failure recorded by gtest.
    return CThread(std::move(f)).Wait(10000);
}

// Its TearDown runs once, after the last test of the program, so the printer and the installed
// library are shared by the tests and not set up anew for each.
class Cleanup : public ::testing::Environment {
public:
    void TearDown() override { RemoveTestPrinterAndFiles(); }
};
// Registration happens during static initialisation, before the tests run. gtest takes ownership
// of the object and deletes it; the variable exists to have the call made.
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

// Each test gets a freshly loaded driver, an empty log and cleared printer data. A test normally
// calls Open, StartDoc, the page calls and EndDoc in that order, then compares the rendering
// library's log, the engine's log or both with what it expects.
class RasterDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops engine objects an earlier test may have left, so that the live counts for palettes
        // and surfaces start from this test alone.
        FakeEng_FreeAll();
        ASSERT_NE(TestPrinter(), nullptr) << "no test printer in the spooler: " << GetLastError();
        // The test printer is shared between tests, so values one of them set would otherwise
        // change the device of the next.
        ClearPrinterData();
        ASSERT_TRUE(StartTestDriver(host));
        StartRenderLog();
    }
    void TearDown() override
    {
        // The device goes first because disabling it calls entries inside the driver DLL, which
        // Unload lets go. Many tests have disabled dev already or replaced it with an empty one,
        // so Disable has to cope with a device that has nothing left to disable.
        dev.Disable(host);
        host.Unload();
        // Checked after every test: whatever state a document was left in, the unloaded driver
        // must not keep the rendering library in the process.
        EXPECT_FALSE(RenderLibLoaded());
        FakeEng_FreeAll();
    }

    // Brings dev up to the point where StartDoc can be called. The surface waits for any other
    // device's surface, so on a thread that must not hang the tests run this through OnThread.
    bool Open(DEVMODEW* pdm = nullptr)
    {
        if (!dev.EnablePdev(host, pdm, TestPrinter()) || !dev.EnableSurface(host)) return false;
        // Lets the fake engine call the driver back to realise brushes. It is done after the
        // surface is enabled because it needs dev.pso.
        FakeEng_SetRealizeBrush(host.Entry(INDEX_DrvRealizeBrush), dev.pso);
        return true;
    }
    // The DDI takes a writable string, hence the cast. Job 7 and the name Holiday reappear in the
    // SplStartDoc line of the log.
    BOOL StartDoc() { return host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(dev.pso, const_cast<LPWSTR>(L"Holiday"), 7); }
    BOOL StartPage() { return host.Fn<PFN_Page>(INDEX_DrvStartPage)(dev.pso); }
    BOOL SendPage() { return host.Fn<PFN_Page>(INDEX_DrvSendPage)(dev.pso); }
    BOOL EndDoc() { return host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(dev.pso, 0); }
    // Rectangle and point are taken by value, so the driver receives pointers to private copies
    // and tests can pass brace lists.
    BOOL CopyBits(SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL rcl, POINTL pt = {0, 0})
    {
        return host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits)(dev.pso, src, pco, pxlo, &rcl, &pt);
    }
    // The ROP4 holds two ternary codes: the low byte for the foreground and the high byte for the
    // background. Without a mask the two are normally equal, as in 0xCCCC for a plain source copy.
    BOOL BitBlt(SURFOBJ* src, CLIPOBJ* pco, RECTL rcl, BRUSHOBJ* pbo, ROP4 rop, POINTL pt = {0, 0})
    {
        return host.Fn<PFN_BitBlt>(INDEX_DrvBitBlt)(dev.pso, src, nullptr, pco, nullptr, &rcl, &pt, nullptr, pbo,
                                                    nullptr, rop);
    }
    BOOL StretchBlt(SURFOBJ* src, RECTL dst, RECTL srcRect)
    {
        return host.Fn<PFN_StretchBlt>(INDEX_DrvStretchBlt)(dev.pso, src, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                            &dst, &srcRect, nullptr, 0);
    }
    // The mix 0x0D0D is R2_COPYPEN in both bytes: the pen colour is used as it is.
    BOOL TextOut(STROBJ* pstro, FONTOBJ* pfo, BRUSHOBJ* pbo)
    {
        return host.Fn<PFN_TextOut>(INDEX_DrvTextOut)(dev.pso, pstro, pfo, nullptr, nullptr, nullptr, pbo, nullptr,
                                                      nullptr, 0x0D0D);
    }
    BOOL StrokePath(PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix)
    {
        return host.Fn<PFN_StrokePath>(INDEX_DrvStrokePath)(dev.pso, ppo, pco, nullptr, pbo, nullptr, nullptr, mix);
    }

    // A 3 × 2 24-bit bitmap whose bytes count up from 1 in memory order.
    SURFOBJ* SmallBitmap(bool bTopDown)
    {
        // Three pixels take 9 bytes, padded to rows of 12, so the buffer holds 24 bytes valued 1
        // to 24. The padding is filled too, which makes it visible in the logged rows.
        SURFOBJ* so = FakeEng_CreateBitmap(3, 2, BMF_24BPP, bTopDown);
        for (ULONG i = 0; i < so->cjBits; ++i) static_cast<BYTE*>(so->pvBits)[i] = BYTE(i + 1);
        return so;
    }
    // Builds the bitmap description the library should receive. lDelta keeps its sign, so a
    // bottom-up source is described with a negative row step.
    static rd::BitmapDesc DescOf(const SURFOBJ* so)
    {
        return {so->sizlBitmap.cx, so->sizlBitmap.cy, so->cjBits,   so->lDelta,
                so->iUniq,         so->iBitmapFormat, so->fjBitmap, 0};
    }
    // The rows in scan order from the first scan line (or reversed).
    static std::string RowsOf(const SURFOBJ* so, bool bReversed)
    {
        // Walks from pvScan0 by the signed lDelta and takes the whole row step, padding included.
        // For a two-row bottom-up bitmap the reversed order takes row 1 first, which lies one step
        // before row 0, so the bytes come out in rising memory order.
        std::string s;
        const LONG step = so->lDelta < 0 ? -so->lDelta : so->lDelta;
        for (LONG i = 0; i < so->sizlBitmap.cy; ++i) {
            const LONG row = bReversed ? so->sizlBitmap.cy - 1 - i : i;
            s += Hex(static_cast<const BYTE*>(so->pvScan0) + row * so->lDelta, size_t(step));
        }
        return s;
    }

    // A one-page document of one small copy on `d`, as a printing application makes it.
    bool PrintPage(const CDevice& d, const char* name = "Holiday")
    {
        // Widens byte by byte, which is right for the plain ASCII names used here. The string has
        // to be a local because the DDI wants a writable buffer.
        std::wstring wname(name, name + std::strlen(name));
        SURFOBJ* bm = SmallBitmap(true);
        RECTL rcl{0, 0, 3, 2};
        POINTL pt{0, 0};
        // The chain stops at the first refused call, so after a failure the document is not ended
        // here. Calls go to d's own surface and not to dev, which lets several devices print in
        // one test.
        return host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(d.pso, wname.data(), 1) &&
            host.Fn<PFN_Page>(INDEX_DrvStartPage)(d.pso) &&
            host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits)(d.pso, bm, nullptr, nullptr, &rcl, &pt) &&
            host.Fn<PFN_Page>(INDEX_DrvSendPage)(d.pso) && host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(d.pso, 0);
    }
    // The calls of the log, each cut after its name and document handle.
    std::vector<std::string> CallNames()
    {
        // Gives a short form in which whole documents can be compared: "name=Holiday", then
        // "SplStartPage doc=3340", "SlpCopyBits" and so on.
        std::vector<std::string> out;
        for (const auto& line : RenderLog()) {
            const size_t doc = line.find(" doc=");
            // For the start of a document the text from "name=" up to " settings=" is kept. The
            // printer handle and the settings record are dropped, as the handle differs between
            // runs.
            if (line.rfind("SplStartDoc", 0) == 0)
                out.push_back(line.substr(0, line.find(" settings=")).substr(line.find(" name=") + 1));
            else
                out.push_back(doc != std::string::npos ? line : line.substr(0, line.find(' ')));
        }
        return out;
    }

    // Filters by prefix. Drawing calls are logged as "Slp" and document and page calls as "Spl",
    // so Calls("Slp") picks the drawing calls and leaves the page calls out.
    std::vector<std::string> Calls(const char* name = nullptr)
    {
        std::vector<std::string> out;
        for (const auto& line : RenderLog())
            if (!name || line.rfind(name, 0) == 0) out.push_back(line);
        return out;
    }

    CDriverHost host;
    // CDevice has no destructor: assigning an empty one forgets the handles and leaves the
    // driver's PDEV as it is. Several tests use that to drop a device the driver has already
    // released.
    CDevice dev;
};

} // namespace

// Drives one document through nearly every drawing entry and compares each log line byte for byte,
// so a changed field, order or padding in any record shows up here first.
TEST_F(RasterDriver, WholeDocumentArrivesInOrderWithExactRecords)
{
    // The application's settings: two copies, landscape, sticker media.
    rd::DriverSettings app = rd::DefaultSettings(u"Booth printer", false);
    // These three values must come back in the SplStartDoc settings, and orientation and media
    // also decide the device size checked below.
    app.dm.dmCopies = 2;
    app.dm.dmOrientation = 2;
    app.priv[rd::kPrvMediaCode] = 2;
    ASSERT_TRUE(Open(reinterpret_cast<DEVMODEW*>(&app)));

    // GDIINFO, the whole record (never more than 320 bytes), and DEVINFO.
    GDIINFO gi{};
    // Fields not set here are expected to be zero, as the whole record is compared and not field
    // by field.
    gi.ulVersion = 0x5000;
    gi.ulTechnology = 2;            // raster printer
    // GDIINFO takes a negative size as micrometres instead of millimetres, hence the minus signs.
    gi.ulHorzSize = ULONG(-154300); // the sticker form's length and width, in micrometres
    gi.ulVertSize = ULONG(-106000);
    gi.ulHorzRes = 1818;
    gi.ulVertRes = 1212;
    gi.cBitsPixel = 24;
    gi.cPlanes = 1;
    gi.ulNumColors = 8;
    gi.ulLogPixelsX = 300;
    gi.ulLogPixelsY = 300;
    gi.flTextCaps = 0x19F7;
    gi.ulAspectX = 300;
    gi.ulAspectY = 300;
    // The diagonal of the other two, cut to a whole number: the root of 300² + 300² is 424.26.
    gi.ulAspectXY = 424;
    gi.xStyleStep = 1;
    gi.yStyleStep = 1;
    gi.denStyleStep = 12;
    gi.szlPhysSize = {1818, 1212};
    gi.ulHTPatternSize = 15;
    gi.ulHTOutputFormat = 6; // 24 bits per pixel
    gi.flHTFlags = 2;        // black dye
    // GDIINFO may be larger or smaller than 320 bytes depending on the headers, so the comparison
    // stops at whichever ends first.
    const size_t cbGdiInfo = std::min<size_t>(sizeof gi, 320);
    EXPECT_EQ(Hex(dev.gdiInfo.data(), cbGdiInfo), Hex(&gi, cbGdiInfo));
    // gdiInfo starts out as 400 bytes of 0xCD. Any other value past byte 320 means the driver
    // wrote beyond the record size it may fill.
    for (size_t i = 320; i < dev.gdiInfo.size(); ++i) ASSERT_EQ(dev.gdiInfo[i], 0xCD) << i;
    EXPECT_EQ(dev.devInfo.iDitherFormat, ULONG(BMF_24BPP));
    EXPECT_EQ(dev.devInfo.cFonts, 0u);
    EXPECT_NE(dev.devInfo.hpalDefault, nullptr);
    EXPECT_EQ(FakeEng_LivePalettes(), 1);
    // Also fixes the order: the palette belongs to the PDEV and comes first, then the surface is
    // created and associated. The surface size equals the resolution reported in GDIINFO.
    EXPECT_EQ(std::string(FakeEng_Log()),
              "EngCreatePalette 4 0\nEngCreateDeviceSurface 1818x1212 5\n"
              "EngAssociateSurface 0x4eb\n");

    SURFOBJ* topDown = SmallBitmap(true);
    SURFOBJ* bottomUp = SmallBitmap(false);
    const ULONG bgr[2] = {0x112233, 0x445566};
    XLATEOBJ* swap = FakeEng_CreateXlate(PAL_BGR, PAL_RGB, nullptr, 0, FALSE, TRUE);
    // Two table entries for the one-bit pattern brush; they are expected behind the pattern bits
    // in the realised brush.
    XLATEOBJ* table = FakeEng_CreateXlate(PAL_INDEXED, PAL_RGB, bgr, 2, FALSE, FALSE);
    // A bit-field source: the driver is expected to report it to the library as PAL_RGB on both
    // sides.
    XLATEOBJ* identity = FakeEng_CreateXlate(PAL_BITFIELDS, PAL_RGB, nullptr, 0, FALSE, FALSE);
    // Rows of a 1-bit bitmap are padded to 4 bytes, so 8 rows make 32 bytes, here 0xA0 to 0xBF.
    SURFOBJ* pattern = FakeEng_CreateBitmap(8, 8, BMF_1BPP, TRUE);
    for (ULONG i = 0; i < pattern->cjBits; ++i) static_cast<BYTE*>(pattern->pvBits)[i] = BYTE(0xA0 + i);
    // The colour 0xFFFFFFFF marks a brush without a solid colour, so the pattern has to be
    // realised and sent.
    BRUSHOBJ* patBrush = FakeEng_CreateBrush(0xFFFFFFFF, pattern, HS_DDI_MAX, table);
    BRUSHOBJ* red = FakeEng_CreateBrush(0x0000FF, nullptr, 0, nullptr);
    const RECTL clipBounds{5, 6, 70, 80};
    CLIPOBJ* rectClip = FakeEng_CreateClip(DC_RECT, &clipBounds, nullptr, 0);
    // Glyph rows are padded to whole bytes. A is 2 × 2 pixels, one byte a row, 2 bytes; B is 9 ×
    // 3, two bytes a row, 6 bytes.
    const BYTE glyphA[2] = {0x80, 0x40};
    const BYTE glyphB[6] = {0xFF, 0x80, 0x01, 0x02, 0x03, 0x04};
    FONTOBJ* font = FakeEng_CreateFont(FO_TYPE_RASTER);
    FakeEng_FontAddGlyph(font, 11, 0, -2, 2, 2, glyphA);
    FakeEng_FontAddGlyph(font, 12, 1, -3, 9, 3, glyphB);
    const HGLYPH hgs[2] = {11, 12};
    const POINTL pts[2] = {{100, 200}, {110, 200}};
    // Left and top are negative on purpose: the expected text record has the rectangle cut to (0,
    // 0, 130, 210).
    const RECTL bk{-4, -5, 130, 210};
    STROBJ* text = FakeEng_CreateString(hgs, pts, 2, TRUE, &bk, 0x24);
    PATHOBJ* path = FakeEng_CreatePath(0);
    // POINTFIX counts sixteenths of a pixel, so this line runs from (1, 1) to (10, 1).
    const POINTFIX sub1[2] = {{16, 16}, {160, 16}};
    const POINTFIX sub2[3] = {{0, 0}, {32, 32}, {0, 64}};
    // Two subpaths, which the driver has to send as two calls. The flags add up to 1 + 2 = 3 here
    // and 1 + 2 + 8 = 11 for the closed triangle, the values in the expected path headers.
    FakeEng_PathAdd(path, PD_BEGINSUBPATH | PD_ENDSUBPATH, sub1, 2);
    FakeEng_PathAdd(path, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, sub2, 3);

    // The rendering library is loaded by the start of the document and not by enabling the device;
    // EndDoc lets it go again, as checked below.
    ASSERT_TRUE(StartDoc());
    EXPECT_TRUE(RenderLibLoaded());
    // Page 1: copies in both row orders.
    EXPECT_TRUE(StartPage());
    EXPECT_TRUE(StartPage()); // already open: no call
    EXPECT_TRUE(CopyBits(topDown, nullptr, nullptr, {10, 20, 13, 22}, {0, 0}));
    // Top and bottom are swapped, and the expected record has them put right: (10, 20, 13, 22).
    // The source rectangle is the origin plus the destination size, (1, 1, 4, 3), and is not cut
    // to the 3 × 2 bitmap.
    EXPECT_TRUE(CopyBits(bottomUp, nullptr, swap, {10, 22, 13, 20}, {1, 1}));
    EXPECT_TRUE(SendPage());
    // Page 2: stretch, source blit, pattern fills, text and paths, an escape.
    EXPECT_TRUE(StartPage());
    EXPECT_TRUE(StretchBlt(topDown, {0, 0, 30, 20}, {0, 0, 3, 2}));
    // For a source blit the rectangle stays as given and the clip travels beside it, even though
    // it is an ordinary single rectangle.
    EXPECT_TRUE(BitBlt(topDown, rectClip, {40, 50, 43, 52}, nullptr, 0xCCCC, {0, 1}));
    // 0xAAAA leaves the destination as it is, so success is reported and no record is expected.
    EXPECT_TRUE(BitBlt(nullptr, nullptr, {0, 0, 100, 100}, red, 0xAAAA));
    // The reversed rectangle should arrive as (1, 1, 9, 9), and the operation 0xA0A0 as the
    // PATCOPY code 0x00F00021.
    EXPECT_TRUE(BitBlt(nullptr, nullptr, {9, 9, 1, 1}, patBrush, 0xA0A0));
    // Unlike the source blit, a fill is expected with its rectangle already cut to the clip: (0,
    // 0, 100, 100) becomes (5, 6, 70, 80). 0x5A5A becomes PATINVERT, and the solid brush goes as
    // the stand-by record.
    EXPECT_TRUE(BitBlt(nullptr, rectClip, {0, 0, 100, 100}, red, 0x5A5A));
    EXPECT_TRUE(CopyBits(topDown, nullptr, identity, {0, 0, 3, 2}));
    EXPECT_TRUE(TextOut(text, font, red));
    EXPECT_TRUE(StrokePath(path, rectClip, red, 0x0D0D));
    // The fill is expected as SlpStrokePath calls, one for each subpath. The mix 0x0404 is
    // R2_NOTCOPYPEN, so the colour is inverted: 0x000000FF becomes 0xFFFFFF00.
    EXPECT_TRUE(host.Fn<PFN_FillPath>(INDEX_DrvFillPath)(dev.pso, path, nullptr, red, nullptr, 0x0404, 0));
    BYTE psData[3] = {'%', '!', 'P'};
    BYTE out[8] = {};
    // The return value equals the three input bytes. The log shows the input as 252150 and the
    // output size of 8.
    EXPECT_EQ(host.Fn<PFN_Escape>(INDEX_DrvEscape)(dev.pso, 37, 3, psData, 8, out), 3u);
    // This escape returns 0 and is absent from the expected calls, so it must not reach the
    // library.
    EXPECT_EQ(host.Fn<PFN_Escape>(INDEX_DrvEscape)(dev.pso, 8, 4, psData, 0, nullptr), 0u);
    // The value 1 is FO_GLYPHBITS: the driver asks for glyph bitmaps, which its text record is
    // built from.
    EXPECT_EQ(host.Fn<PFN_GetGlyphMode>(INDEX_DrvGetGlyphMode)(dev.dhpdev, font), 1u);
    EXPECT_TRUE(SendPage());
    EXPECT_TRUE(EndDoc());
    EXPECT_FALSE(RenderLibLoaded());
    // Outside a document drawing fails: the library is not loaded.
    EXPECT_FALSE(CopyBits(topDown, nullptr, nullptr, {0, 0, 3, 2}));

    // What the library should have seen. The settings: the application's name, landscape, two
    // copies, the sticker form (1060 x 1543) with paper size and media type 0, media code 2.
    const std::string settings =
        "42006f006f007400680020007000720069006e0074006500720000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000001040005dc00c0005fff810702000000070624046400020007002c0102000100"
        "2c0101000100560075006d006f002000340078003600200053007400690063006b006500720020003100580031000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000010000000000000001000000"
        "030000000000000001000000000000000000000000000000000000000000010000000000000064000000000000000000"
        "00000000640007000000000056756d6f277320637573746f6d6572210000000000000000000000000000000000000000"
        "0000000000000000000000000000000056756d6f2e6f6374000000000000000000000000000000000000000000000000"
        "000000000000000000020300000000001e00640000000000000000000500050000000000000000000900090000000000"
        "00000000000000000000000005002800000000000000000000000000";
    // The document handle the fake library hands out, 3340 in decimal; the other tests write it
    // out as doc=3340.
    const std::string doc = " doc=" + std::to_string(0xD0C);
    // Builds the part that copy, stretch and blit lines have in common. rev is set for the
    // bottom-up source, whose rows are expected in memory order.
    const auto src = [&](const SURFOBJ* so, const std::string& xl, rd::Rect32 rc, rd::Rect32 sr, bool rev,
                         const std::string& clip) {
        return " desc=" + Hex(DescOf(so)) + " xlate=" + xl + " rect=" + Hex(rc) + " src=" + Hex(sr) +
            " bits=" + RowsOf(so, rev) + " clip=" + clip;
    };
    // Without a translation object a header still goes out: all zero but for the source type 4,
    // PAL_RGB, with no entries and a null pointer.
    const std::string noXlate = "000000000000000004000000000000000000000000000000 entries=none";
    // The brush header takes 32 bytes and the pattern another 32, so the two colours start at
    // offset 64. The next line puts the three parts together in that order.
    rd::BrushHeader bh{8, 8, BMF_1BPP, BMF_TOPDOWN, 2, 32 + 32, HS_DDI_MAX, 0};
    std::string brush = Hex(bh) + Hex(pattern->pvBits, 32) + Hex(bgr, 8);
    const rd::ClipSummary rectSummary{rectClip->iUniq, R(5, 6, 70, 80), DC_RECT, FC_RECT, TC_RECTANGLES, 0};
    // A null clip object is expected as an all-zero summary, not as a rectangle covering the page.
    const rd::ClipSummary noClip{};
    rd::TextRecord tr{2, 0x24, R(0, 0, 130, 210)};
    // Position from the string, then the glyph's origin and size from the font, for instance (110,
    // 200), origin (1, -3), size 9 × 3.
    const rd::GlyphPosRecord gp[2] = {{100, 200, 0, -2, 2, 2}, {110, 200, 1, -3, 9, 3}};
    // more is 1 while further subpaths of the same path follow and 0 on the last one. Each point
    // takes 8 bytes.
    const auto pathRec = [](uint32_t more, uint32_t flags, const POINTFIX* p, uint32_t c) {
        rd::PathHeader h{more, flags, c};
        return Hex(h) + Hex(p, c * 8);
    };
    const uint32_t redColor = 0x0000FF, notRed = ~0x0000FFu;
    const std::string zero(32, '0');
    const std::vector<std::string> expect = {
        "SplStartDoc printer=" + std::to_string(uintptr_t(TestPrinter())) + " job=7 name=Holiday settings=" + settings,
        "SplStartPage" + doc,
        "SlpCopyBits" +
            src(topDown, noXlate, R(10, 20, 13, 22), R(0, 0, 3, 2), false, ClipText(0, {R(10, 20, 13, 22)})),
        "SlpCopyBits" +
            src(bottomUp, XlateText(swap->iUniq, 0, PAL_BGR, PAL_RGB, {}), R(10, 20, 13, 22), R(1, 1, 4, 3), true,
                ClipText(0, {R(10, 20, 13, 22)})),
        "SplEndPage" + doc,
        "SplStartPage" + doc,
        "SlpStretchBlt" + src(topDown, noXlate, R(0, 0, 30, 20), R(0, 0, 3, 2), false, ClipText(0, {})),
        "SlpBitBlt rop=" + Hex(uint32_t(0xCCCC)) +
            src(topDown, noXlate, R(40, 50, 43, 52), R(0, 1, 3, 3), false, ClipText(0, {R(5, 6, 70, 80)})),
        "SlpPatCopy rop=" + Hex(uint32_t(0x00F00021)) + " rect=" + Hex(R(1, 1, 9, 9)) +
            " color=" + Hex(uint32_t(0xFFFFFFFF)) + " complexity=" + Hex(uint32_t(0)) + " brush=" + brush +
            " clip=" + ClipText(0, {}),
        "SlpPatCopy rop=" + Hex(uint32_t(0x005A0049)) + " rect=" + Hex(R(5, 6, 70, 80)) + " color=" + Hex(redColor) +
            " complexity=" + Hex(uint32_t(1)) + " brush=" + Hex(rd::StandByBrush()) +
            " clip=" + ClipText(0, {R(5, 6, 70, 80)}),
        "SlpCopyBits" +
            src(topDown, XlateText(identity->iUniq, 0, PAL_RGB, PAL_RGB, {}), R(0, 0, 3, 2), R(0, 0, 3, 2), false,
                ClipText(0, {R(0, 0, 3, 2)})),
        "SlpTextOut color=" + Hex(redColor) + " clip=" + Hex(noClip) + " text=" + Hex(tr) + " pos=" + Hex(gp) +
            " bits=" + Hex(glyphA, 2) + Hex(glyphB, 6),
        "SlpStrokePath clip=" + Hex(rectSummary) + " color=" + Hex(redColor) + " path=" + pathRec(1, 3, sub1, 2) +
            " zero=" + zero,
        "SlpStrokePath clip=" + Hex(rectSummary) + " color=" + Hex(redColor) + " path=" + pathRec(0, 11, sub2, 3) +
            " zero=" + zero,
        "SlpStrokePath clip=" + Hex(noClip) + " color=" + Hex(notRed) + " path=" + pathRec(1, 3, sub1, 2) +
            " zero=" + zero,
        "SlpStrokePath clip=" + Hex(noClip) + " color=" + Hex(notRed) + " path=" + pathRec(0, 11, sub2, 3) +
            " zero=" + zero,
        "SlpEscape escape=37 in=252150 out=8",
        "SplEndPage" + doc,
        "SplEndDoc" + doc,
    };
    const auto got = Calls();
    // Has to stop the test on a mismatch, because the loop below indexes got by the size of
    // expect.
    ASSERT_EQ(got.size(), expect.size()) << Dump(got);
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(got[i], expect[i]) << "call " << i;

    // Disabled here and not left to TearDown, so that the live counts can be checked before
    // FakeEng_FreeAll resets them.
    dev.Disable(host);
    EXPECT_EQ(FakeEng_LivePalettes(), 0);
    EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
}

// The library takes at most 50 clip rectangles a call, so a longer region repeats the same drawing
// call: 120 makes 50, 50 and 20, with the more flag 1, 1 and 0.
TEST_F(RasterDriver, ComplexClipOf120RectanglesGoesInThreeBatches)
{
    ASSERT_TRUE(Open());
    std::vector<RECTL> rects;
    // Each rectangle differs from the others, so a lost, repeated or reordered one changes the
    // text of its batch.
    for (LONG i = 0; i < 120; ++i) rects.push_back({i, i, i + 2, i + 2});
    const RECTL bounds{0, 0, 122, 122};
    CLIPOBJ* clip = FakeEng_CreateClip(DC_COMPLEX, &bounds, rects.data(), 120);
    SURFOBJ* bm = SmallBitmap(true);
    ASSERT_TRUE(StartDoc());
    EXPECT_TRUE(BitBlt(bm, clip, {0, 0, 3, 2}, nullptr, 0x8888));
    EXPECT_TRUE(BitBlt(nullptr, clip, {0, 0, 3, 2}, FakeEng_CreateBrush(0xFF00, nullptr, 0, nullptr), 0xF0F0));
    EXPECT_TRUE(EndDoc());
    const auto batches = [&](const char* name) {
        std::vector<std::string> clips;
        // Keeps what follows " clip=", which is 6 characters long; the clip is the last field of
        // these lines.
        for (const auto& line : Calls(name)) clips.push_back(line.substr(line.find(" clip=") + 6));
        return clips;
    };
    const auto rect = [&](size_t from, size_t n) {
        std::vector<rd::Rect32> v;
        for (size_t i = from; i < from + n; ++i)
            v.push_back(R(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom));
        return v;
    };
    const std::vector<std::string> expect = {ClipText(1, rect(0, 50)), ClipText(1, rect(50, 50)),
                                             ClipText(0, rect(100, 20))};
    EXPECT_EQ(batches("SlpBitBlt"), expect);
    EXPECT_EQ(batches("SlpPatCopy"), expect);
}

// Three outcomes for a ROP4: handed to the engine, sent to the library, or done without drawing.
// All three report success to the caller.
TEST_F(RasterDriver, RasterOperationsOutsideTheTableGoToTheEngine)
{
    ASSERT_TRUE(Open());
    SURFOBJ* bm = SmallBitmap(true);
    ASSERT_TRUE(StartDoc());
    FakeEng_ClearLog();
    // Foreground and background codes differ, so this one has no single ternary operation and is
    // passed to EngBitBlt.
    EXPECT_TRUE(BitBlt(bm, nullptr, {0, 0, 3, 2}, nullptr, 0xCC66));
    EXPECT_TRUE(BitBlt(bm, nullptr, {0, 0, 3, 2}, nullptr, 0x1111));
    EXPECT_TRUE(BitBlt(bm, nullptr, {0, 0, 3, 2}, nullptr, 0xAAAA));
    EXPECT_EQ(std::string(FakeEng_Log()), "EngBitBlt 0xcc66\n");
    const auto blits = Calls("SlpBitBlt");
    ASSERT_EQ(blits.size(), 1u);
    // The operation is logged as four bytes in memory order, 11110000. The 18 characters reach
    // just past its first two.
    EXPECT_EQ(blits[0].substr(0, 18), "SlpBitBlt rop=1111");
    EXPECT_TRUE(EndDoc());
}

// A device bitmap has no bits the driver could read. A copy from one whitens the target rectangle
// through the engine, a stretch leaves no trace in either log, and both report success.
TEST_F(RasterDriver, SourceThatIsNotAnEngineBitmap)
{
    ASSERT_TRUE(Open());
    SURFOBJ* devBitmap = FakeEng_CreateDeviceBitmap(3, 2);
    ASSERT_TRUE(StartDoc());
    FakeEng_ClearLog();
    EXPECT_TRUE(CopyBits(devBitmap, nullptr, nullptr, {1, 2, 3, 4}));
    EXPECT_TRUE(StretchBlt(devBitmap, {0, 0, 9, 9}, {0, 0, 3, 2}));
    EXPECT_EQ(std::string(FakeEng_Log()), "EngEraseSurface 1,2,3,4 0xffffff\n");
    // A destination that is not the device surface is refused.
    SURFOBJ* other = SmallBitmap(true);
    // With a valid PDEV in place the refusal can come only from the surface not being the device's
    // own.
    other->dhpdev = dev.dhpdev;
    RECTL rcl{0, 0, 3, 2};
    POINTL pt{0, 0};
    EXPECT_FALSE(host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits)(other, SmallBitmap(true), nullptr, nullptr, &rcl, &pt));
    EXPECT_TRUE(EndDoc());
    EXPECT_TRUE(Calls("Slp").empty()) << Dump(Calls());
}

// On such a printer bitmap calls succeed without reaching the library, while pattern fills are
// still sent. The two cases switch this on through different printer values.
TEST_F(RasterDriver, PrinterThatHalftonesItselfGetsNoBitmaps)
{
    struct Case {
        const char* what;
        void (*set)();
    };
    const Case cases[] = {
        {"PrinterHT without PrinterData", [] { SetPrinterDword(L"PrinterHT", 1); }},
        {"short PrinterData with flag bit 1",
         [] {
             const BYTE rec[8] = {0x00, 0x05, 8, 0, 2, 0, 0, 0};
             // The size is a value of its own and has to be set together with the bytes; the next
             // test gives a size that does not fit them.
             SetPrinterDword(L"PrinterDataSize", sizeof rec);
             SetPrinterBytes(L"PrinterData", rec, sizeof rec);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the values of the previous case, which would otherwise keep the behaviour
        // switched on and hide a failure of this one.
        ClearPrinterData();
        c.set();
        StartRenderLog();
        ASSERT_TRUE(Open());
        SURFOBJ* bm = SmallBitmap(true);
        ASSERT_TRUE(StartDoc());
        EXPECT_TRUE(CopyBits(bm, nullptr, nullptr, {0, 0, 3, 2}));
        EXPECT_TRUE(StretchBlt(bm, {0, 0, 9, 9}, {0, 0, 3, 2}));
        EXPECT_TRUE(BitBlt(bm, nullptr, {0, 0, 3, 2}, nullptr, 0xCCCC));
        EXPECT_TRUE(BitBlt(nullptr, nullptr, {0, 0, 3, 2}, FakeEng_CreateBrush(1, nullptr, 0, nullptr), 0xF0F0));
        EXPECT_TRUE(EndDoc());
        EXPECT_TRUE(Calls("SlpCopyBits").empty());
        EXPECT_TRUE(Calls("SlpStretchBlt").empty());
        EXPECT_TRUE(Calls("SlpBitBlt").empty());
        EXPECT_EQ(Calls("SlpPatCopy").size(), 1u);
        // Frees the surface lock. Without it the Open of the next case, on the same thread, would
        // find the first surface still enabled.
        dev.Disable(host);
    }
}

// Holds the same 8 bytes that suppress bitmaps in the test above, but with a stated size of
// 100000. The copy being sent shows that the record was ignored and the defaults used.
TEST_F(RasterDriver, PrinterDataOfAnUnbelievableSizeGivesTheDefaults)
{
    SetPrinterDword(L"PrinterDataSize", 100000);
    const BYTE rec[8] = {0x00, 0x05, 8, 0, 2, 0, 0, 0};
    SetPrinterBytes(L"PrinterData", rec, sizeof rec);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
    EXPECT_TRUE(EndDoc());
    EXPECT_EQ(Calls("SlpCopyBits").size(), 1u);
}

TEST_F(RasterDriver, MissingLibraryOrFunction)
{
    ASSERT_TRUE(Open());
    SURFOBJ* bm = SmallBitmap(true);
    RemoveRenderLib();
    // With no library to load the document does not start and the calls inside it fail, yet EndDoc
    // still reports success.
    EXPECT_FALSE(StartDoc());
    EXPECT_FALSE(StartPage());
    EXPECT_FALSE(CopyBits(bm, nullptr, nullptr, {0, 0, 3, 2}));
    EXPECT_FALSE(SendPage());
    EXPECT_TRUE(EndDoc());

    // This library starts documents but lacks the copy function. The missing function fails its
    // own call and leaves the others working: the stretch is logged once.
    ASSERT_TRUE(InstallRenderLib(L"partial\\VumUmqbl.dll"));
    ASSERT_TRUE(StartDoc());
    EXPECT_TRUE(StartPage());
    EXPECT_FALSE(CopyBits(bm, nullptr, nullptr, {0, 0, 3, 2}));
    EXPECT_TRUE(StretchBlt(bm, {0, 0, 9, 9}, {0, 0, 3, 2}));
    EXPECT_TRUE(SendPage());
    EXPECT_TRUE(EndDoc());
    EXPECT_EQ(Calls("SlpStretchBlt").size(), 1u);

    // A library whose SplStartDoc gives no document.
    ASSERT_TRUE(InstallRenderLib());
    // The switch is left set at the end; StartTestDriver clears it in the next SetUp.
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_DOC", L"1");
    EXPECT_FALSE(StartDoc());
    EXPECT_TRUE(EndDoc());
}

TEST_F(RasterDriver, TextNeedsRasterGlyphsThatCanBeFetched)
{
    ASSERT_TRUE(Open());
    const BYTE bits[2] = {0xC0, 0x40};
    const HGLYPH hgs[3] = {1, 2, 3};
    const POINTL pts[3] = {{0, 0}, {5, 0}, {10, 0}};
    BRUSHOBJ* black = FakeEng_CreateBrush(0, nullptr, 0, nullptr);
    FONTOBJ* outline = FakeEng_CreateFont(FO_TYPE_TRUETYPE);
    FONTOBJ* raster = FakeEng_CreateFont(FO_TYPE_RASTER);
    for (HGLYPH hg : hgs) FakeEng_FontAddGlyph(raster, hg, 0, -2, 3, 2, bits);
    ASSERT_TRUE(StartDoc());
    // Text in an outline font is accepted and nothing is sent, so the caller is not told of a
    // failure.
    EXPECT_TRUE(TextOut(FakeEng_CreateString(hgs, pts, 3, TRUE, nullptr, 0), outline, black));
    EXPECT_TRUE(Calls("SlpTextOut").empty());
    // The engine's enumeration (two glyphs a batch) gives the same record as the own array.
    EXPECT_TRUE(TextOut(FakeEng_CreateString(hgs, pts, 3, TRUE, nullptr, 0), raster, black));
    EXPECT_TRUE(TextOut(FakeEng_CreateString(hgs, pts, 3, FALSE, nullptr, 0), raster, black));
    // Glyph 99 is not in the font. The whole string fails, and the count of two records below
    // shows that its first glyph was not sent on its own.
    const HGLYPH missing[2] = {1, 99};
    EXPECT_FALSE(TextOut(FakeEng_CreateString(missing, pts, 2, TRUE, nullptr, 0), raster, black));
    EXPECT_TRUE(EndDoc());
    const auto calls = Calls("SlpTextOut");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], calls[1]);
    // Three glyphs of two bytes each, c0 40, packed one after the other without padding.
    EXPECT_NE(calls[0].find(" bits=c040c040c040"), std::string::npos) << calls[0];
}

TEST_F(RasterDriver, PathsWithCurvesNoOpMixAndStrokeAndFill)
{
    ASSERT_TRUE(Open());
    const POINTFIX p[2] = {{0, 0}, {16, 16}};
    PATHOBJ* curves = FakeEng_CreatePath(PO_BEZIERS);
    FakeEng_PathAdd(curves, PD_BEGINSUBPATH | PD_BEZIERS, p, 2);
    PATHOBJ* lines = FakeEng_CreatePath(0);
    FakeEng_PathAdd(lines, PD_BEGINSUBPATH | PD_ENDSUBPATH, p, 2);
    BRUSHOBJ* pen = FakeEng_CreateBrush(0x00FF00, nullptr, 0, nullptr);
    ASSERT_TRUE(StartDoc());
    EXPECT_FALSE(StrokePath(curves, nullptr, pen, 0x0D0D));
    // 0x0B0B is R2_NOP: nothing to draw, so the call succeeds without a record. The curve and the
    // combined stroke and fill are refused, which leaves the plain line as the one logged call.
    EXPECT_TRUE(StrokePath(lines, nullptr, pen, 0x0B0B));
    EXPECT_FALSE(host.Fn<PFN_StrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(dev.pso, lines, nullptr, nullptr, pen,
                                                                            nullptr, pen, nullptr, 0x0D0D, 0));
    EXPECT_TRUE(StrokePath(lines, nullptr, pen, 0x0D0D));
    EXPECT_TRUE(EndDoc());
    EXPECT_EQ(Calls("SlpStrokePath").size(), 1u);
}

TEST_F(RasterDriver, BadPdevSignaturesAreRefusedByDrawingCalls)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    // "DDSP" at the start, nothing at the end.
    std::vector<DWORD> fake(512, 0);
    fake.front() = 0x50534444;
    // A copy of the real surface with just its PDEV pointer exchanged, so that no other field can
    // be the reason for the refusal.
    SURFOBJ so = *dev.pso;
    so.dhpdev = reinterpret_cast<DHPDEV>(fake.data());
    RECTL rcl{0, 0, 3, 2};
    POINTL pt{0, 0};
    // Reset first, so that an error left over from an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits)(&so, SmallBitmap(true), nullptr, nullptr, &rcl, &pt));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(host.Fn<PFN_Page>(INDEX_DrvStartPage)(&so));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(EndDoc());
    EXPECT_TRUE(Calls("Slp").empty());
}

// Each failing step has to undo the ones before it: no palette may stay behind a refused PDEV and
// no surface behind a refused EnableSurface.
TEST_F(RasterDriver, RefusedSettingsAndFailingPaletteReleaseThePdev)
{
    rd::DriverSettings app = rd::DefaultSettings(u"x", false);
    app.dm.dmSize = 200;
    app.dm.dmSpecVersion = 0;
    app.dm.dmDriverExtra = 0;
    EXPECT_FALSE(dev.EnablePdev(host, reinterpret_cast<DEVMODEW*>(&app), TestPrinter()));
    // A record that says it holds nothing is refused too, not taken for no record at all.
    app.dm.dmSize = 0;
    app.dm.dmSpecVersion = 0x401;
    EXPECT_FALSE(dev.EnablePdev(host, reinterpret_cast<DEVMODEW*>(&app), TestPrinter()));
    // The failure applies to one call; the same EnablePdev with the same arguments succeeds a few
    // lines on.
    FakeEng_FailNext("EngCreatePalette");
    EXPECT_FALSE(dev.EnablePdev(host, nullptr, TestPrinter()));
    EXPECT_EQ(FakeEng_LivePalettes(), 0);
    // Failing surface creation and association: no surface, and the lock is free again.
    ASSERT_TRUE(dev.EnablePdev(host, nullptr, TestPrinter()));
    FakeEng_FailNext("EngCreateDeviceSurface");
    EXPECT_FALSE(dev.EnableSurface(host));
    // At this point the surface already exists, so the driver has to delete it again before it
    // reports the failure; the live count below checks that.
    FakeEng_FailNext("EngAssociateSurface");
    EXPECT_FALSE(dev.EnableSurface(host));
    EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
    // A second thread is used because a lock that was still held would block it, and that shows as
    // a timeout here instead of hanging the test.
    struct Other {
        CDriverHost* host;
        HANDLE hDone;
        bool ok;
    } other{&host, CreateEventW(nullptr, TRUE, FALSE, nullptr), false};
    HANDLE hThread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* o = static_cast<Other*>(p);
            CDevice d;
            o->ok = d.EnablePdev(*o->host, nullptr, nullptr) && d.EnableSurface(*o->host);
            d.Disable(*o->host);
            SetEvent(o->hDone);
            return 0;
        },
        &other, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(other.hDone, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(other.ok);
    WaitForSingleObject(hThread, 10000);
    CloseHandle(hThread);
    CloseHandle(other.hDone);
}

TEST_F(RasterDriver, SecondThreadWaitsForTheFirstSurfaceToBeDisabled)
{
    // Each worker reports its enabled surface, holds it until released and then reports that it is
    // gone, which lets the test choose the order of events.
    struct Worker {
        CDriverHost* host;
        HANDLE hEnabled, hRelease, hDone;
        bool ok = false;
    };
    const auto run = [](LPVOID p) -> DWORD {
        auto* w = static_cast<Worker*>(p);
        CDevice d;
        w->ok = d.EnablePdev(*w->host, nullptr, nullptr) && d.EnableSurface(*w->host);
        // Signalled after a failure as well, so the test sees ok as false at once and does not sit
        // out the wait.
        SetEvent(w->hEnabled);
        WaitForSingleObject(w->hRelease, 10000);
        d.Disable(*w->host);
        SetEvent(w->hDone);
        return 0;
    };
    // Manual-reset events, created unsignalled: once set they stay set, whether the other side is
    // already waiting or comes later.
    const auto event = [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); };
    Worker a{&host, event(), event(), event()};
    Worker b{&host, event(), event(), event()};
    HANDLE ha = CreateThread(nullptr, 0, run, &a, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(a.hEnabled, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(a.ok);
    HANDLE hb = CreateThread(nullptr, 0, run, &b, 0, nullptr);
    // B stays inside DrvEnableSurface while A holds its surface.
    EXPECT_EQ(WaitForSingleObject(b.hEnabled, 300), DWORD(WAIT_TIMEOUT));
    SetEvent(a.hRelease);
    EXPECT_EQ(WaitForSingleObject(b.hEnabled, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(b.ok);
    SetEvent(b.hRelease);
    for (HANDLE h : {ha, hb}) {
        WaitForSingleObject(h, 10000);
        CloseHandle(h);
    }
    for (Worker* w : {&a, &b})
        for (HANDLE h : {w->hEnabled, w->hRelease, w->hDone}) CloseHandle(h);
    EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
}

TEST_F(RasterDriver, ResetInsideADocumentNeedsTwoValidPdevs)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(StartPage());
    CDevice next;
    ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
    const auto reset = host.Fn<PFN_ResetPDEV>(INDEX_DrvResetPDEV);
    EXPECT_TRUE(reset(dev.dhpdev, next.dhpdev));
    // Zeroed memory carries no PDEV signature, so the driver has to refuse it before using
    // anything in it.
    std::vector<DWORD> notPdev(512, 0);
    SetLastError(0);
    EXPECT_FALSE(reset(dev.dhpdev, reinterpret_cast<DHPDEV>(notPdev.data())));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The document goes on and ends on the old device; an empty escape sends nothing.
    EXPECT_EQ(host.Fn<PFN_Escape>(INDEX_DrvEscape)(dev.pso, 37, 0, nullptr, 0, nullptr), 0u);
    // next was given no surface, so the page and the document are finished through dev even though
    // the reset succeeded.
    EXPECT_TRUE(SendPage());
    EXPECT_TRUE(EndDoc());
    next.Disable(host);
    EXPECT_TRUE(Calls("SlpEscape").empty());
    EXPECT_EQ(Calls("SplEndDoc").size(), 1u);
}

// The surface lock belongs to the device that enabled its surface, not to a thread.
TEST_F(RasterDriver, SecondSurfaceOnTheHoldingThreadIsRefusedAndTheFirstDocumentCompletes)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(StartPage());
    CDevice second;
    ASSERT_TRUE(second.EnablePdev(host, nullptr, TestPrinter()));
    // The lock's holder has its document open on this very thread, so waiting would not end. The
    // driver refuses, and the calls that follow show the first document undisturbed.
    EXPECT_FALSE(second.EnableSurface(host));
    EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
    EXPECT_TRUE(SendPage());
    EXPECT_TRUE(EndDoc());
    const std::vector<std::string> first = {"name=Holiday", "SplStartPage doc=3340", "SlpCopyBits",
                                            "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), first) << Dump(RenderLog());
    // Once the first surface is gone, the second device prints normally.
    dev.Disable(host);
    StartRenderLog();
    ASSERT_TRUE(second.EnableSurface(host));
    EXPECT_TRUE(PrintPage(second, "Next"));
    second.Disable(host);
    const std::vector<std::string> next = {"name=Next", "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340",
                                           "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), next) << Dump(RenderLog());
    EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
}

TEST_F(RasterDriver, SurfaceDisabledOnAnotherThreadLetsTheWaitingThreadIn)
{
    // Enabled and printed on one thread, disabled on a second, while a third waits.
    ASSERT_TRUE(OnThread([&] {
        ASSERT_TRUE(dev.EnablePdev(host, nullptr, TestPrinter()));
        ASSERT_TRUE(dev.EnableSurface(host));
        EXPECT_TRUE(PrintPage(dev, "First"));
    }));
    CDevice waiting;
    bool bEnabled = false;
    // waiting and bEnabled are declared before waiter, so they outlive its destructor, which waits
    // for the thread. bEnabled is read after Wait has succeeded.
    CThread waiter([&] { bEnabled = waiting.EnablePdev(host, nullptr, TestPrinter()) && waiting.EnableSurface(host); });
    EXPECT_FALSE(waiter.Wait(300)) << "DrvEnableSurface did not wait for the enabled surface";
    // Releasing from a thread that did not enable the surface rules out a lock tied to its owning
    // thread, such as a critical section or a mutex.
    ASSERT_TRUE(OnThread([&] { dev.DisableSurface(host); }));
    ASSERT_TRUE(waiter.Wait(10000));
    EXPECT_TRUE(bEnabled);
    StartRenderLog();
    EXPECT_TRUE(PrintPage(waiting, "Second"));
    // Released from yet another thread, the lock is free for this one.
    ASSERT_TRUE(OnThread([&] { waiting.Disable(host); }));
    ASSERT_TRUE(OnThread([&] { EXPECT_TRUE(Open()) << "the lock was not released"; }));
    EXPECT_TRUE(PrintPage(dev, "Third"));
    const std::vector<std::string> expect = {
        "name=Second", "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340",
        "name=Third",  "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
}

TEST_F(RasterDriver, PdevDisabledWithItsSurfaceEnabledEndsItsDocumentAndFreesTheLock)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(StartPage());
    EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
    // Calls the entry directly, because dev.Disable would disable the surface first and miss the
    // case under test.
    host.Fn<PFN_DisablePDEV>(INDEX_DrvDisablePDEV)(dev.dhpdev);
    // The PDEV is gone by now; forgetting its handles keeps TearDown from passing them to the
    // driver again.
    dev = CDevice{};
    EXPECT_FALSE(RenderLibLoaded());
    EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
    EXPECT_EQ(FakeEng_LivePalettes(), 0);
    // The test sent neither the end of the page nor the end of the document: the last two lines
    // come from the driver closing both by itself, in that order.
    const std::vector<std::string> ended = {"name=Holiday", "SplStartPage doc=3340", "SlpCopyBits",
                                            "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), ended) << Dump(RenderLog());
    // The next print, on another thread, is not held up.
    StartRenderLog();
    CDevice next;
    ASSERT_TRUE(OnThread([&] {
        ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
        ASSERT_TRUE(next.EnableSurface(host));
        EXPECT_TRUE(PrintPage(next, "After"));
        next.Disable(host);
    })) << "DrvEnableSurface waits for a PDEV that is gone";
    const std::vector<std::string> after = {"name=After", "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340",
                                            "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), after) << Dump(RenderLog());
}

TEST_F(RasterDriver, PageTheLibraryRefusedIsNotOpen)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_PAGE", L"1");
    EXPECT_FALSE(StartPage());
    EXPECT_FALSE(StartPage()); // asked again, not taken as open
    EXPECT_FALSE(SendPage());  // no page to end
    // A null value removes the variable, so the third request for a page is granted.
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_PAGE", nullptr);
    EXPECT_TRUE(StartPage());
    EXPECT_TRUE(SendPage());
    EXPECT_TRUE(EndDoc());
    // Three page starts, two refused and one granted, but one page end: a SendPage without an open
    // page stays away from the library.
    const std::vector<std::string> expect = {"name=Holiday",          "SplStartPage doc=3340", "SplStartPage doc=3340",
                                             "SplStartPage doc=3340", "SplEndPage doc=3340",   "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
}

TEST_F(RasterDriver, ResetInsideADocumentHandsTheLockToTheNewDevice)
{
    // The new device's surface comes up while the old one is still enabled, on the same
    // thread; or the old device goes first, its surface still enabled. Either way the
    // document goes on with the new device and ends once.
    for (bool bOldFirst : {false, true}) {
        SCOPED_TRACE(bOldFirst ? "old device disabled first" : "new surface first");
        StartRenderLog();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(StartDoc());
        ASSERT_TRUE(StartPage());
        CDevice next;
        ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
        ASSERT_TRUE(host.Fn<PFN_ResetPDEV>(INDEX_DrvResetPDEV)(dev.dhpdev, next.dhpdev));
        // Without the reset, disabling the old PDEV would end the document, as a test above shows.
        // After it the document belongs to next, so the library has to stay loaded in both orders.
        if (bOldFirst) {
            host.Fn<PFN_DisablePDEV>(INDEX_DrvDisablePDEV)(dev.dhpdev);
            dev = CDevice{};
            ASSERT_TRUE(next.EnableSurface(host));
        } else {
            ASSERT_TRUE(next.EnableSurface(host));
            dev.Disable(host);
        }
        EXPECT_TRUE(RenderLibLoaded());
        // The page was started on the old device and is ended on the new one, so the open page
        // moves along with the document.
        EXPECT_TRUE(host.Fn<PFN_Page>(INDEX_DrvSendPage)(next.pso));
        EXPECT_TRUE(host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(next.pso, 0));
        next.Disable(host);
        const std::vector<std::string> expect = {"name=Holiday", "SplStartPage doc=3340", "SplEndPage doc=3340",
                                                 "SplEndDoc doc=3340"};
        EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
        EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
        StartRenderLog();
        ASSERT_TRUE(OnThread([&] { EXPECT_TRUE(Open()) << "the lock was not released"; }));
        EXPECT_TRUE(PrintPage(dev, "After"));
        // Five lines make a full one-page document: name, page start, copy, page end and document
        // end.
        EXPECT_EQ(CallNames().size(), 5u) << Dump(RenderLog());
        dev.Disable(host);
    }
}

TEST_F(RasterDriver, RowsShorterThanTheirPixelsAreNotSent)
{
    ASSERT_TRUE(Open());
    SURFOBJ* bm = FakeEng_CreateBitmap(1212, 1818, BMF_24BPP, TRUE);
    // With a row step of 0 every row would lie on the first, far short of the 1212 × 3 bytes its
    // pixels need.
    bm->lDelta = 0;
    SURFOBJ* narrow = SmallBitmap(true);
    narrow->sizlBitmap.cx = 4; // 12 bytes of pixels in rows of 12 bytes: still fits
    SURFOBJ* wide = SmallBitmap(true);
    wide->sizlBitmap.cx = 5; // 15 bytes of pixels in rows of 12
    ASSERT_TRUE(StartDoc());
    for (SURFOBJ* so : {bm, wide}) {
        // Such bitmaps are passed over with success, so the application's print goes on without
        // them.
        EXPECT_TRUE(CopyBits(so, nullptr, nullptr, {0, 0, 3, 2}));
        EXPECT_TRUE(StretchBlt(so, {0, 0, 9, 9}, {0, 0, 3, 2}));
        EXPECT_TRUE(BitBlt(so, nullptr, {0, 0, 3, 2}, nullptr, 0xCCCC));
    }
    EXPECT_TRUE(CopyBits(narrow, nullptr, nullptr, {0, 0, 3, 2}));
    EXPECT_TRUE(EndDoc());
    const auto sent = Calls("Slp");
    ASSERT_EQ(sent.size(), 1u) << Dump(sent);
    // The four numbers are width 4, height 2, 24 bytes of bits and a row step of 12: the narrow
    // bitmap, whose pixels fill its rows exactly.
    EXPECT_NE(sent[0].find(" desc=0400000002000000180000000c000000"), std::string::npos) << sent[0];
}

TEST_F(RasterDriver, SolidBrushThatIsRealisedAlreadyGoesAsTheStandByRecord)
{
    ASSERT_TRUE(Open());
    SURFOBJ* hatch = FakeEng_CreateBitmap(8, 8, BMF_1BPP, TRUE);
    BRUSHOBJ* green = FakeEng_CreateBrush(0x00FF00, hatch, HS_CROSS, nullptr);
    ASSERT_TRUE(StartDoc());
    // The first fill realises the brush; the second finds the realisation and sends the
    // stand-by record, so that the solid colour applies.
    EXPECT_TRUE(BitBlt(nullptr, nullptr, {0, 0, 4, 4}, green, 0xF0F0));
    EXPECT_TRUE(BitBlt(nullptr, nullptr, {0, 0, 4, 4}, green, 0xF0F0));
    EXPECT_TRUE(EndDoc());
    // Both fills share this head. 2100f000 is PATCOPY in memory order and 00ff0000 the colour
    // 0x0000FF00, so the brush record is all that differs.
    const std::string head = "SlpPatCopy rop=2100f000 rect=00000000000000000400000004000000 color=00ff0000 "
                             "complexity=00000000 brush=";
    // First the realised 8 × 8 hatch with style 4, HS_CROSS, then the stand-by record with its
    // size fields at zero and ffffffff in the style field. Both are bare 32-byte headers with no
    // pattern bits behind them.
    const std::vector<std::string> expect = {
        head + "0800000008000000010000000100000000000000200000000400000000000000 clip=0,0:",
        head + "000000000000000000000000000000000000000020000000ffffffff00000000 clip=0,0:",
    };
    EXPECT_EQ(Calls("SlpPatCopy"), expect);
}

TEST_F(RasterDriver, UnloadingTheDriverLetsTheRenderingLibraryGo)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(RenderLibLoaded());
    // The driver is let go inside a document, its device never disabled.
    dev = CDevice{};
    host.Unload();
    EXPECT_FALSE(RenderLibLoaded());
}

TEST_F(RasterDriver, FailedSurfaceOfAResetLeavesTheDocumentWithTheOldDevice)
{
    // The new device's surface cannot be made: the old one still has its surface and its
    // document. Another job waits for it; the first document ends once, on the old device.
    for (const char* failing : {"EngCreateDeviceSurface", "EngAssociateSurface"}) {
        SCOPED_TRACE(failing);
        StartRenderLog();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(StartDoc());
        ASSERT_TRUE(StartPage());
        CDevice next;
        ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
        ASSERT_TRUE(host.Fn<PFN_ResetPDEV>(INDEX_DrvResetPDEV)(dev.dhpdev, next.dhpdev));
        // Set after next has its PDEV, so that the failure hits the surface and the reset has
        // already named next as the successor.
        FakeEng_FailNext(failing);
        EXPECT_FALSE(next.EnableSurface(host));
        CDevice other;
        bool bOther = false;
        // A third device on another thread tries to get in. It has to stay blocked from here until
        // dev is disabled, although the reset and the failed surface have both touched the lock's
        // state.
        CThread job([&] {
            bOther = other.EnablePdev(host, nullptr, TestPrinter()) && other.EnableSurface(host) &&
                PrintPage(other, "Other");
            other.Disable(host);
        });
        EXPECT_FALSE(job.Wait(300)) << "another job got the lock inside the first document";
        EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
        EXPECT_TRUE(SendPage());
        EXPECT_TRUE(EndDoc());
        // Letting the failed successor go must not release the lock, which dev still holds at this
        // point.
        next.Disable(host);
        dev.Disable(host);
        ASSERT_TRUE(job.Wait(10000));
        EXPECT_TRUE(bOther);
        EXPECT_FALSE(RenderLibLoaded());
        // Had the lock changed hands too early, lines of the second document would stand among
        // those of the first, or the first would have ended twice.
        const std::vector<std::string> expect = {
            "name=Holiday", "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340",
            "name=Other",   "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340"};
        EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
        EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
    }
}

TEST_F(RasterDriver, ResetOutsideADocumentHandsTheLockOverBeforeTheOldSurfaceGoes)
{
    // ResetDC's order: the new surface is enabled first, the old one disabled afterwards; the
    // new enable comes on the same thread or on another one.
    for (bool bOtherThread : {false, true}) {
        SCOPED_TRACE(bOtherThread ? "new surface on another thread" : "same thread");
        StartRenderLog();
        ASSERT_TRUE(Open());
        CDevice next;
        ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
        ASSERT_TRUE(host.Fn<PFN_ResetPDEV>(INDEX_DrvResetPDEV)(dev.dhpdev, next.dhpdev));
        bool bEnabled = false;
        if (bOtherThread) {
            CThread t([&] { bEnabled = next.EnableSurface(host); });
            // If the new surface is not granted in time, the old device is disabled to unblock the
            // thread, so the test fails with a message and does not hang.
            const bool bInTime = t.Wait(2000);
            if (!bInTime) dev.Disable(host); // lets the waiting thread go
            EXPECT_TRUE(t.Wait(10000));
            EXPECT_TRUE(bInTime) << "DrvEnableSurface of the new device waits for the old one";
        } else {
            bEnabled = next.EnableSurface(host);
        }
        EXPECT_TRUE(bEnabled);
        // The lock belongs to next by now, so disabling the old device must leave it alone; the
        // document printed afterwards and the Open on another thread check both sides of that.
        dev.Disable(host);
        EXPECT_TRUE(PrintPage(next, "Reset"));
        next.Disable(host);
        const std::vector<std::string> expect = {"name=Reset", "SplStartPage doc=3340", "SlpCopyBits",
                                                 "SplEndPage doc=3340", "SplEndDoc doc=3340"};
        EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
        ASSERT_TRUE(OnThread([&] { EXPECT_TRUE(Open()) << "the lock was not released"; }));
        dev.Disable(host);
        EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
    }
}

TEST_F(RasterDriver, DocumentTheLibraryRefusedIsNotStarted)
{
    // Nothing may reach the library with a document it did not give: not through the calls
    // of the document, nor through its forced end when the device goes.
    for (bool bEndDoc : {true, false}) {
        SCOPED_TRACE(bEndDoc ? "DrvEndDoc" : "device disabled inside the document");
        StartRenderLog();
        ASSERT_TRUE(Open());
        SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_DOC", L"1");
        // The refused start is logged by the library, which is why one name line is expected
        // below; nothing else may follow it.
        EXPECT_FALSE(StartDoc());
        SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_DOC", nullptr);
        EXPECT_FALSE(RenderLibLoaded());
        EXPECT_FALSE(StartPage());
        EXPECT_FALSE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
        BYTE psData[2] = {'%', '!'};
        EXPECT_EQ(host.Fn<PFN_Escape>(INDEX_DrvEscape)(dev.pso, 37, 2, psData, 0, nullptr), 0u);
        EXPECT_FALSE(SendPage());
        // Both ways out have to stay silent: an explicit EndDoc succeeds without a call, and
        // disabling the device finds no document to force to an end.
        if (bEndDoc) {
            EXPECT_TRUE(EndDoc());
        }
        dev.Disable(host);
        EXPECT_EQ(CallNames(), std::vector<std::string>{"name=Holiday"}) << Dump(RenderLog());
        EXPECT_FALSE(RenderLibLoaded());
    }
    // The next document of the same device is started normally.
    StartRenderLog();
    ASSERT_TRUE(Open());
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_DOC", L"1");
    EXPECT_FALSE(StartDoc());
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_NO_DOC", nullptr);
    // There is no EndDoc after the refused start: a failed StartDoc leaves no document open, so
    // the next one begins at once.
    EXPECT_TRUE(PrintPage(dev, "Again"));
    const std::vector<std::string> expect = {"name=Holiday", "name=Again",          "SplStartPage doc=3340",
                                             "SlpCopyBits",  "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
}

TEST_F(RasterDriver, SurfaceDisabledInsideItsDocumentEndsItBeforeTheNextOneStarts)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(StartPage());
    EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
    // Disabling the surface closes the open page and the document before it lets the lock go. In
    // the other order the next thread could start its document inside this one.
    dev.DisableSurface(host);
    EXPECT_FALSE(RenderLibLoaded());
    CDevice next;
    ASSERT_TRUE(OnThread([&] {
        ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
        ASSERT_TRUE(next.EnableSurface(host));
        EXPECT_TRUE(PrintPage(next, "Next"));
        next.Disable(host);
    }));
    dev.Disable(host); // the PDEV going afterwards has nothing left to end
    const std::vector<std::string> expect = {
        "name=Holiday", "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340",
        "name=Next",    "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
    EXPECT_EQ(FakeEng_LiveSurfaces(), 0);
}

TEST_F(RasterDriver, StartDocAfterAResetInsideADocumentContinuesIt)
{
    // The engine starts the document again on the new device after ResetDC: the job stays one
    // document in the library. Any other start inside the open document is refused.
    ASSERT_TRUE(Open());
    ASSERT_TRUE(StartDoc());
    // Without a reset in between, a second start is refused and leaves the open document usable.
    EXPECT_FALSE(StartDoc());
    ASSERT_TRUE(StartPage());
    EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
    EXPECT_TRUE(SendPage());
    CDevice next;
    ASSERT_TRUE(next.EnablePdev(host, nullptr, TestPrinter()));
    ASSERT_TRUE(host.Fn<PFN_ResetPDEV>(INDEX_DrvResetPDEV)(dev.dhpdev, next.dhpdev));
    ASSERT_TRUE(next.EnableSurface(host));
    dev.Disable(host);
    // Succeeds without another SplStartDoc in the log: the reset permits one continuing start. The
    // repeat on the next line is refused, as that permission is used up.
    EXPECT_TRUE(host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(next.pso, const_cast<LPWSTR>(L"Holiday"), 7));
    EXPECT_FALSE(host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(next.pso, const_cast<LPWSTR>(L"Holiday"), 7));
    EXPECT_TRUE(host.Fn<PFN_Page>(INDEX_DrvStartPage)(next.pso));
    RECTL rcl{0, 0, 3, 2};
    POINTL pt{0, 0};
    EXPECT_TRUE(host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits)(next.pso, SmallBitmap(true), nullptr, nullptr, &rcl, &pt));
    EXPECT_TRUE(host.Fn<PFN_Page>(INDEX_DrvSendPage)(next.pso));
    EXPECT_TRUE(host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(next.pso, 0));
    EXPECT_FALSE(RenderLibLoaded());
    next.Disable(host);
    // One name and one document end around two pages, the first printed through dev and the second
    // through next.
    const std::vector<std::string> expect = {"name=Holiday",        "SplStartPage doc=3340", "SlpCopyBits",
                                             "SplEndPage doc=3340", "SplStartPage doc=3340", "SlpCopyBits",
                                             "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
}

TEST_F(RasterDriver, ThreadWaitsForADeviceThatAnotherThreadPrintsOn)
{
    // This thread enables the first device; a second thread prints on it and lets it go a
    // moment later. This thread's enable of another device waits for that, not refused.
    ASSERT_TRUE(Open());
    HANDLE hPrinting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    volatile LONG lEnded = 0;
    // The device was enabled on the main thread but is used and disabled here. The driver
    // therefore cannot go by the enabling thread alone when it decides between refusing and
    // waiting.
    CThread printer([&] {
        EXPECT_TRUE(StartDoc());
        EXPECT_TRUE(StartPage());
        SetEvent(hPrinting);
        // Gives the main thread time to reach EnableSurface while the page is still open.
        Sleep(500);
        EXPECT_TRUE(CopyBits(SmallBitmap(true), nullptr, nullptr, {0, 0, 3, 2}));
        EXPECT_TRUE(SendPage());
        EXPECT_TRUE(EndDoc());
        // Set after EndDoc and before the device is disabled, so a main thread that got the lock
        // by that release has to read 1.
        InterlockedExchange(&lEnded, 1);
        dev.Disable(host);
    });
    ASSERT_EQ(WaitForSingleObject(hPrinting, 10000), WAIT_OBJECT_0);
    CDevice second;
    ASSERT_TRUE(second.EnablePdev(host, nullptr, TestPrinter()));
    // Compare the test where one thread enables a second surface inside its own document: there
    // the call is refused, here the holder works on another thread and will let go, so waiting is
    // right.
    EXPECT_TRUE(second.EnableSurface(host)) << "refused instead of waiting for the other thread";
    EXPECT_EQ(lEnded, 1) << "the lock was granted while the first document was open";
    ASSERT_TRUE(printer.Wait(10000));
    CloseHandle(hPrinting);
    if (second.pso) {
        EXPECT_TRUE(PrintPage(second, "Second"));
    }
    second.Disable(host);
    const std::vector<std::string> expect = {
        "name=Holiday", "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340",
        "name=Second",  "SplStartPage doc=3340", "SlpCopyBits", "SplEndPage doc=3340", "SplEndDoc doc=3340"};
    EXPECT_EQ(CallNames(), expect) << Dump(RenderLog());
}
