// The records of the drawing calls: raster operation classes, clip batches, row order,
// colour translation records, realised brushes, glyph and path sizes.
#include "rasterdrv/model/forward.h"
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <vector>

using namespace vumo::rasterdrv;

// Each listed code must get exactly the action of its row; a code in no row has to fall through to
// RopAction::Engine.
TEST(Rop4, EveryCodeOfTheTableAndOthersGoToTheEngine)
{
    // One action with the codes that share it, so moving a code to another class means moving it
    // to another row.
    struct Case {
        std::vector<uint32_t> rops;
        RopAction action;
    };
    // The last row holds near misses. 0xCC66 joins two bytes that occur in Forward codes, but not
    // as this pair; 0x1CCCC would be a Forward code if the bits above 16 were dropped; 0xAA lacks
    // the high byte of 0xAAAA.
    const Case cases[] = {
        {{0x1111, 0x11AA, 0x2222, 0x22AA, 0x3333, 0x33AA, 0x7777, 0x77AA, 0x9999, 0x99AA, 0xBBAA, 0xBBBB},
         RopAction::ForwardInverting},
        {{0x4444, 0x44AA, 0x6666, 0x66AA, 0x8888, 0x88AA, 0xCCAA, 0xCCCC, 0xDDAA, 0xDDDD, 0xEEAA, 0xEEEE},
         RopAction::Forward},
        {{0x5A5A, 0x5AAA}, RopAction::PatFill5A},
        {{0xF0F0, 0xA0A0, 0xAAF0, 0xF0AA}, RopAction::PatFillF0},
        {{0xAAAA}, RopAction::Nothing},
        {{0x0000, 0xFFFF, 0xCC66, 0x1CCCC, 0xAA}, RopAction::Engine},
    };
    // std::hex makes a failing code print in the same notation as the table.
    for (const Case& c : cases)
        for (uint32_t rop : c.rops) EXPECT_EQ(ClassifyRop4(rop), c.action) << std::hex << rop;
}

namespace {

// What the tests keep of one sent record. The first rectangle is stored even when count is 0, so
// an empty record must still hold a zeroed arcl[0].
struct Batch {
    uint32_t more, count;
    Rect32 first;
};

// Runs ForEachClipBatch over an invented clip of cRects unit squares. Square n is {n, n, n+1,
// n+1}, so the left edge of a batch's first rectangle is the index at which that batch began. The
// destination's left edge, 10, marks rectangles taken from dest.
std::vector<Batch> Batches(const ClipView* pco, NoClip noClip, uint32_t cRects)
{
    const Rect32 dest{10, 20, 30, 40};
    uint32_t next = 0;
    std::vector<Batch> out;
    ForEachClipBatch(
        pco, dest, noClip,
        [&](ClipRecord& rec) {
            // Filling goes on from rec.c and never resets it, so each batch depends on
            // ForEachClipBatch handing over a record whose count is 0 again. With a count left at
            // 50 the second batch would add nothing.
            while (rec.c < kClipBatch && next < cRects) {
                const int32_t n = int32_t(next++);
                rec.arcl[rec.c++] = {n, n, n + 1, n + 1};
            }
            // True means more rectangles follow. With 120 squares the calls return true at 50,
            // true at 100 and false at 120, which becomes bMore of the three records.
            return next < cRects;
        },
        [&](const ClipRecord& rec) {
            out.push_back({rec.bMore, rec.c, rec.arcl[0]});
        });
    return out;
}

} // namespace

TEST(ClipBatches, ComplexClipOf120RectanglesGoesIn50_50_20)
{
    // The clip's own bounds play no part in the result here; a complex clip takes its rectangles
    // from the enumerator.
    const ClipView co{7, {0, 0, 100, 100}, kClipComplex, 0, 0, 0};
    const auto b = Batches(&co, NoClip::Empty, 120);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].count, 50u);
    EXPECT_EQ(b[1].count, 50u);
    EXPECT_EQ(b[2].count, 20u);
    EXPECT_EQ(b[0].more, 1u);
    EXPECT_EQ(b[1].more, 1u);
    EXPECT_EQ(b[2].more, 0u);
    // Rectangles 50 and 100 open the second and third batch, which shows that none is lost or sent
    // twice at a boundary.
    EXPECT_EQ(b[1].first.left, 50);
    EXPECT_EQ(b[2].first.left, 100);
}

// Clips that need no enumeration still give one record with bMore 0, even when it carries no
// rectangle.
TEST(ClipBatches, SimpleClipsGiveOneRecord)
{
    const ClipView trivial{1, {5, 6, 7, 8}, kClipTrivial, 0, 0, 0};
    const ClipView rect{2, {5, 6, 7, 8}, kClipRect, 0, 0, 0};
    struct Case {
        const ClipView* pco;
        NoClip mode;
        uint32_t count;
        int32_t left;
    };
    // Left 10 comes from the destination and left 5 from the clip's bounds. A trivial clip
    // therefore uses the destination although its own bounds differ and the mode is NoClip::Empty;
    // that mode matters when there is no clip object.
    const Case cases[] = {
        {nullptr, NoClip::Empty, 0, 0},
        {nullptr, NoClip::Destination, 1, 10},
        {&trivial, NoClip::Empty, 1, 10},
        {&rect, NoClip::Empty, 1, 5},
    };
    for (const Case& c : cases) {
        // The enumerator has 0 rectangles to give, so a counted rectangle must have been put there
        // by ForEachClipBatch itself.
        const auto b = Batches(c.pco, c.mode, 0);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].more, 0u);
        EXPECT_EQ(b[0].count, c.count);
        EXPECT_EQ(b[0].first.left, c.left);
    }
}

// An enumerator may report more rectangles than a record holds. The count has to be cut to 50
// before the record is sent, or the receiver would read beyond the array.
TEST(ClipBatches, EngineCountsAbove50AreCut)
{
    const ClipView co{7, {0, 0, 1, 1}, kClipComplex, 0, 0, 0};
    uint32_t seen = 0;
    ForEachClipBatch(
        &co, {}, NoClip::Empty,
        [](ClipRecord& rec) {
            rec.c = 5000;
            return false;
        },
        [&](const ClipRecord& rec) { seen = rec.c; });
    EXPECT_EQ(seen, 50u);
}

namespace {

// Three rows of four bytes, each filled with its row number + 1, top-down or bottom-up.
struct Bitmap {
    // The spare bytes keep the pointer of the case that moves pvScan0 to pvBits + 16 inside the
    // vector, so building that view is itself well defined.
    std::vector<uint8_t> bits = std::vector<uint8_t>(32); // 12 declared, room behind them
    // Both layouts describe the same picture. Bottom-up, row 0 lies at offset 8 and lDelta is -4,
    // so walking from pvScan0 meets the values 1, 2, 3 either way.
    SurfaceView View(bool bottomUp)
    {
        for (int row = 0; row < 3; ++row) {
            const int at = bottomUp ? 2 - row : row;
            std::memset(bits.data() + at * 4, row + 1, 4);
        }
        // One 24-bit pixel takes 3 bytes, padded to a 4-byte row; three rows make the 12 declared
        // bytes.
        return {1, 3, 12, bits.data(), bits.data() + (bottomUp ? 8 : 0), bottomUp ? -4 : 4, 9, kBmf24, 0};
    }
};

// Copies the rows and returns the first byte of each, which is enough to tell the order because a
// row is filled with one value. The step of 4 relies on the row size used by Bitmap.
std::vector<uint8_t> Rows(const SurfaceView& so, bool inverted)
{
    // BitmapBitsSize has to run first: it checks the view and gives the size of the buffer that
    // CopyBitmapRows fills without being told its length.
    size_t cb = 0;
    EXPECT_TRUE(BitmapBitsSize(so, cb));
    std::vector<uint8_t> out(cb);
    CopyBitmapRows(so, inverted, out.data());
    std::vector<uint8_t> firsts;
    for (size_t i = 0; i < cb; i += 4) firsts.push_back(out[i]);
    return firsts;
}

} // namespace

TEST(BitmapRows, ScanOrderFromTheFirstScanLineReversedForInvertedRectangles)
{
    Bitmap bm;
    // The order depends on the inverted flag alone. Memory layout must not show, since pvScan0 and
    // the sign of lDelta already account for it.
    EXPECT_EQ(Rows(bm.View(false), false), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Rows(bm.View(false), true), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(Rows(bm.View(true), false), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Rows(bm.View(true), true), (std::vector<uint8_t>{3, 2, 1}));
    // Inverted means top below bottom in value order reversed: top 10 and bottom 0 count, top 0
    // and bottom 10 do not.
    EXPECT_TRUE(IsInverted({0, 10, 5, 0}));
    EXPECT_FALSE(IsInverted({0, 0, 5, 10}));
    const Rect32 n = NormalizeRect({5, 10, 0, 0});
    EXPECT_EQ(n.left, 0);
    EXPECT_EQ(n.bottom, 10);
    // The source takes its origin from the point and its size from the rectangle: 5 by 10 at (3,
    // 4) ends at 3 + 5 = 8 and 4 + 10 = 14.
    const Rect32 src = SourceRect(n, 3, 4);
    EXPECT_EQ(src.right, 8);
    EXPECT_EQ(src.bottom, 14);
    const BitmapDesc d = MakeBitmapDesc(bm.View(true));
    // The descriptor keeps the sign of lDelta, although the copied rows are in scan order.
    EXPECT_EQ(d.lDelta, -4);
    EXPECT_EQ(d.iUniq, 9u);
    EXPECT_EQ(d.wReserved, 0);
}

TEST(BitmapRows, RowsOutsideTheDeclaredBitsAreRefused)
{
    Bitmap bm;
    struct Case {
        const char* what;
        void (*edit)(SurfaceView&);
        bool ok;
    };
    // Each edit breaks one property of a valid view. Moving pvScan0 by 1 makes a row end at byte
    // 13 of 12; a fourth row needs bytes 12 to 15 top-down, or starts at -4 bottom-up. The
    // smallest int32_t is there because its absolute value does not fit the type.
    const Case cases[] = {
        {"as declared", [](SurfaceView&) {}, true},
        {"one row too many", [](SurfaceView& s) { s.cy = 4; }, false},
        {"bits smaller", [](SurfaceView& s) { s.cjBits = 11; }, false},
        {"scan0 past the first row", [](SurfaceView& s) { s.pvScan0 += 1; }, false},
        {"scan0 beyond the end of the bits", [](SurfaceView& s) { s.pvScan0 = s.pvBits + 16; }, false},
        {"delta huge", [](SurfaceView& s) { s.lDelta = std::numeric_limits<int32_t>::min(); }, false},
        {"negative height", [](SurfaceView& s) { s.cy = -1; }, false},
        {"negative width", [](SurfaceView& s) { s.cx = -1; }, false},
        {"no bits", [](SurfaceView& s) { s.pvBits = nullptr; }, false},
        // |lDelta| against the pixels of a row (1 pixel of 24 bits in 4-byte rows).
        {"delta 0", [](SurfaceView& s) { s.lDelta = 0; }, false},
        {"two pixels in a row of 4 bytes", [](SurfaceView& s) { s.cx = 2; }, false},
        {"one 32-bit pixel", [](SurfaceView& s) { s.iFormat = kBmf32; }, true},
        {"8 pixels of 4 bits",
         [](SurfaceView& s) {
             // 8 pixels of 4 bits are 32 bits, exactly the 4 bytes of a row.
             s.cx = 8;
             s.iFormat = kBmf4;
         },
         true},
        {"9 pixels of 4 bits",
         [](SurfaceView& s) {
             // 36 bits need a fifth byte, so the row would run into the next one.
             s.cx = 9;
             s.iFormat = kBmf4;
         },
         false},
        {"33 pixels of 1 bit",
         [](SurfaceView& s) {
             s.cx = 33;
             s.iFormat = kBmf1;
         },
         false},
        {"a format of unknown depth", [](SurfaceView& s) { s.iFormat = 7; }, false},
        {"no columns, delta 0",
         [](SurfaceView& s) {
             // Without columns no pixel is read, so the lDelta of 0 that is refused for a width of
             // 1 is accepted.
             s.cx = 0;
             s.lDelta = 0;
         },
         true},
        {"empty",
         [](SurfaceView& s) {
             // With no rows a null pvBits is fine; with three rows the same pointer is refused.
             s.cy = 0;
             s.pvBits = nullptr;
         },
         true},
    };
    for (bool bottomUp : {false, true}) {
        for (const Case& c : cases) {
            // A fresh view for each case, since the edits change it in place.
            SurfaceView so = bm.View(bottomUp);
            c.edit(so);
            size_t cb = 0;
            EXPECT_EQ(BitmapBitsSize(so, cb), c.ok) << c.what << (bottomUp ? " bottom-up" : "");
        }
    }
}

TEST(Xlate, HeaderTableAndPaletteTypes)
{
    const uint32_t table[3] = {0x10, 0x20, 0x30};
    const uint32_t vector[2] = {0xA, 0xB};
    // srcType, count and firstEntry are what the finished record must show, not what goes in.
    struct Case {
        const char* what;
        bool present;
        XlateView xo;
        uint32_t format;
        uint16_t srcType;
        uint32_t count;
        uint32_t firstEntry;
    };
    // Entries come from the table if there is one, else from the vector when the source type is 1;
    // with type 2 the vector is ignored. An identity RGB translation reports type 4 at 24 and 32
    // bits, whatever type it came with, but keeps type 8 at 8 bits.
    const Case cases[] = {
        {"none", false, {}, kBmf24, 4, 0, 0},
        {"table", true, {5, 1, 2, 4, 3, table, nullptr, false}, kBmf8, 2, 3, 0x10},
        {"vector of an indexed palette", true, {5, 0, 1, 4, 2, nullptr, vector, false}, kBmf8, 1, 2, 0xA},
        {"no table, not indexed", true, {5, 0, 2, 4, 2, nullptr, vector, false}, kBmf8, 2, 0, 0},
        {"rgb onto itself at 24 bits", true, {5, 0, 2, 4, 0, nullptr, nullptr, true}, kBmf24, 4, 0, 0},
        {"rgb onto itself at 32 bits", true, {5, 0, 8, 4, 0, nullptr, nullptr, true}, kBmf32, 4, 0, 0},
        {"rgb onto itself at 8 bits", true, {5, 0, 8, 4, 0, nullptr, nullptr, true}, kBmf8, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XlateView* pxo = c.present ? &c.xo : nullptr;
        size_t cb = 0;
        ASSERT_TRUE(XlateRecordSize(pxo, cb));
        // A 24-byte header and 4 bytes per entry: the table of 3 gives 36.
        EXPECT_EQ(cb, 24 + 4 * c.count);
        std::vector<uint8_t> rec(cb);
        BuildXlateRecord(pxo, c.format, rec.data());
        XlateHeader h;
        std::memcpy(&h, rec.data(), sizeof h);
        EXPECT_EQ(h.iSrcType, c.srcType);
        EXPECT_EQ(h.cEntries, c.count);
        // pEntries points into the record itself, just behind the header, even when there are no
        // entries. Copying the record elsewhere leaves it pointing at the old place. Without a
        // translation it is 0.
        EXPECT_EQ(h.pEntries, c.present ? uint64_t(reinterpret_cast<uintptr_t>(rec.data() + 24)) : 0u);
        if (c.count) {
            uint32_t first;
            std::memcpy(&first, rec.data() + 24, 4);
            EXPECT_EQ(first, c.firstEntry);
        }
    }
}

namespace {
// A map whose effect is visible in each pixel: 0x030201 becomes 0x010203.
struct SwapRedBlue final : IColorMap {
    uint32_t Map(uint32_t c) const override { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
};
} // namespace

TEST(Brush, SizesByFormatHatchAndColours)
{
    std::vector<uint8_t> bits(4096);
    struct Case {
        uint32_t format;
        int32_t cx, cy;
        int32_t delta;
        uint32_t hatch, colors;
        size_t size;
    };
    // After 32 header bytes come the pattern rows, then 4 bytes per colour. 16- and 32-bit
    // patterns are sized as 24-bit ones, 8 × 3 = 24 bytes a row; 3 pixels of 24 bits take 9 bytes,
    // padded to 12.
    const Case cases[] = {
        {kBmf1, 8, 8, 4, 6, 2, 32 + 4 * 8 + 8}, {kBmf4, 8, 8, 4, 6, 16, 32 + 4 * 8 + 64},
        {kBmf8, 8, 8, 8, 6, 0, 32 + 8 * 8},     {kBmf16, 8, 8, 16, 6, 0, 32 + 24 * 8},
        {kBmf24, 8, 8, 24, 6, 0, 32 + 24 * 8},  {kBmf32, 8, 8, 32, 6, 0, 32 + 24 * 8},
        {kBmf24, 3, 2, 12, 7, 0, 32 + 12 * 2},  {kBmf1, 8, 8, 4, 2, 2, 32 + 8}, // hatch brush: no pattern bits
    };
    for (const Case& c : cases) {
        const SurfaceView pat{c.cx, c.cy, uint32_t(bits.size()), bits.data(), bits.data(), c.delta, 1, c.format, 0};
        size_t cb = 0;
        ASSERT_TRUE(RealizedBrushSize(pat, c.hatch, c.colors, cb)) << c.format;
        EXPECT_EQ(cb, c.size) << c.format << " " << c.cx;
    }
    size_t cb = 0;
    // Extreme sizes must be refused rather than wrap to a small number, from which a caller would
    // allocate too little.
    const SurfaceView huge{0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, bits.data(), bits.data(), 0x7FFFFFFF, 1, kBmf24, 0};
    EXPECT_FALSE(RealizedBrushSize(huge, 6, 0, cb));
    const SurfaceView unknown{8, 8, 4096, bits.data(), bits.data(), 8, 1, 7, 0};
    EXPECT_FALSE(RealizedBrushSize(unknown, 6, 0, cb));
    // The unknown format does no harm with hatch 3, because a hatch brush carries no pattern bits.
    EXPECT_TRUE(RealizedBrushSize(unknown, 3, 0, cb));
    // 8 pixels of 32 bits need 32 bytes, but the rows are 16 apart.
    const SurfaceView narrowRows{8, 8, 4096, bits.data(), bits.data(), 16, 1, kBmf32, 0};
    EXPECT_FALSE(RealizedBrushSize(narrowRows, 6, 0, cb));
    // 0x40000000 colours of 4 bytes are 2^32 bytes, which would be 0 in 32 bits.
    EXPECT_FALSE(RealizedBrushSize(unknown, 3, 0x40000000, cb));
}

TEST(Brush, ThirtyTwoBitPatternBecomesTopDown24BitRowsThroughTheTranslation)
{
    // 2 × 2 pixels, bottom-up, rows 8 bytes apart.
    const uint32_t px[4] = {0x00030201, 0x00060504, 0x00090807, 0x000C0B0A};
    // pvScan0 is the second pair of pixels and lDelta is -8, so the pair 0x090807, 0x0C0B0A is the
    // top row.
    const SurfaceView pat{
        2, 2, 16, reinterpret_cast<const uint8_t*>(px), reinterpret_cast<const uint8_t*>(px) + 8, -8, 1, kBmf32, 0};
    const uint32_t colors[1] = {0xABCDEF};
    size_t cb = 0;
    ASSERT_TRUE(RealizedBrushSize(pat, 6, 1, cb));
    ASSERT_EQ(cb, 32u + 16 + 4);
    // Filled with 0xEE so that the zero padding expected below can only come from
    // BuildRealizedBrush.
    std::vector<uint8_t> out(cb, 0xEE);
    BuildRealizedBrush(pat, 6, colors, 1, SwapRedBlue{}, out.data());
    BrushHeader h;
    std::memcpy(&h, out.data(), sizeof h);
    EXPECT_EQ(h.iFormat, kBmf24);
    EXPECT_EQ(h.fjBitmap, 1u);
    EXPECT_EQ(h.cColors, 1u);
    EXPECT_EQ(h.offColors, 48u);
    EXPECT_EQ(h.iHatch, 6u);
    const std::vector<uint8_t> rows(out.begin() + 32, out.begin() + 48);
    // Pixel 0x090807 is mapped to 0x070809 and stored low byte first as 9, 8, 7. Two pixels make 6
    // bytes, padded with zeros to 8.
    EXPECT_EQ(rows, (std::vector<uint8_t>{9, 8, 7, 0xC, 0xB, 0xA, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
    uint32_t color;
    std::memcpy(&color, out.data() + 48, 4);
    // Brush colours are copied without the map; it would have made this one 0xEFCDAB.
    EXPECT_EQ(color, 0xABCDEFu);
    const BrushHeader standBy = StandByBrush();
    EXPECT_EQ(standBy.iHatch, 0xFFFFFFFFu);
}

TEST(GlyphsAndPaths, SizesAndRecords)
{
    size_t cb = 0;
    // 9 one-bit columns round up to 2 bytes, times 3 rows.
    ASSERT_TRUE(GlyphBytes(9, 3, cb));
    EXPECT_EQ(cb, 6u);
    ASSERT_TRUE(GlyphBytes(0, 5, cb));
    EXPECT_EQ(cb, 0u);
    EXPECT_FALSE(GlyphBytes(-1, 3, cb));
    // Adding 2 would pass the largest size_t by one; adding 1 lands exactly on it and is allowed.
    size_t total = std::numeric_limits<size_t>::max() - 1;
    EXPECT_FALSE(AddSize(total, 2));
    EXPECT_TRUE(AddSize(total, 1));

    // Negative left and top are raised to 0, but right stays -1, so a rectangle wholly left of the
    // surface comes out empty instead of being widened.
    const TextRecord t = MakeTextRecord(3, 0x10, {-5, -6, -1, 7});
    EXPECT_EQ(t.rclBackground.left, 0);
    EXPECT_EQ(t.rclBackground.top, 0);
    EXPECT_EQ(t.rclBackground.right, -1);
    EXPECT_EQ(t.rclBackground.bottom, 7);

    const PointFix pts[2] = {{16, 32}, {48, 64}};
    ASSERT_TRUE(PathRecordSize(2, cb));
    EXPECT_EQ(cb, 28u);
    std::vector<uint8_t> rec(cb);
    BuildPathRecord(true, 3, pts, 2, rec.data());
    // Three 32-bit values, the flag, the 3 and the point count, take 12 bytes; each point adds two
    // more, so 12 + 2 × 8 = 28, low byte first.
    const std::vector<uint8_t> expect = {1, 0, 0,  0, 3, 0, 0,  0, 2, 0, 0,  0, 16, 0,
                                         0, 0, 32, 0, 0, 0, 48, 0, 0, 0, 64, 0, 0,  0};
    EXPECT_EQ(rec, expect);
}
