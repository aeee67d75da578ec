// Fuzz target of the record builders with hostile engine objects: surfaces whose first scan
// line, row distance and sizes say anything, patterns of any format, colour translations,
// clip enumerations with any counts, glyph and path sizes. Nothing may be read or written
// outside the buffers the objects really have.
#include "rasterdrv/model/forward.h"
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace vumo::rasterdrv;

namespace {

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) { }
    template <class T> T Get()
    {
        T v{};
        const size_t k = std::min(sizeof v, n_);
        std::memcpy(&v, p_, k);
        p_ += k;
        n_ -= k;
        return v;
    }
    size_t Left() const { return n_; }
    const uint8_t* Rest() const { return p_; }

private:
    const uint8_t* p_;
    size_t n_;
};

struct Identity final : IColorMap {
    uint32_t Map(uint32_t c) const override { return c ^ 0x00FF00FF; }
};

// A surface over `bits` whose fields come from the input.
SurfaceView HostileSurface(Reader& r, const std::vector<uint8_t>& bits)
{
    SurfaceView so{};
    so.cx = r.Get<int16_t>();
    so.cy = r.Get<int16_t>();
    so.cjBits = uint32_t(bits.size());
    so.pvBits = bits.data();
    // The first scan line anywhere from a little before to a little after the bits.
    const int32_t off = r.Get<int16_t>();
    so.pvScan0 = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(bits.data()) + intptr_t(off));
    so.lDelta = r.Get<int32_t>() % 4096;
    so.iUniq = r.Get<uint32_t>();
    so.iFormat = r.Get<uint8_t>() % 9;
    so.fjBitmap = r.Get<uint16_t>();
    return so;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r(data, size);
    std::vector<uint8_t> bits(r.Get<uint16_t>() % 8192);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i);
    const SurfaceView so = HostileSurface(r, bits);

    size_t cb = 0;
    if (BitmapBitsSize(so, cb)) {
        std::vector<uint8_t> out(cb);
        CopyBitmapRows(so, r.Get<uint8_t>() & 1, out.data());
    }
    (void)MakeBitmapDesc(so);

    // Pattern brush over the same hostile surface.
    const uint32_t hatch = r.Get<uint8_t>() % 10;
    std::vector<uint32_t> colors(r.Get<uint8_t>());
    if (RealizedBrushSize(so, hatch, uint32_t(colors.size()), cb)) {
        std::vector<uint8_t> out(cb);
        BuildRealizedBrush(so, hatch, colors.data(), uint32_t(colors.size()), Identity{}, out.data());
        BrushHeader h;
        std::memcpy(&h, out.data(), sizeof h);
        if (h.offColors + size_t(h.cColors) * 4 > cb) std::abort();
    }

    // Colour translation with a real table of cEntries entries.
    std::vector<uint32_t> table(r.Get<uint8_t>());
    XlateView xo{r.Get<uint32_t>(),      r.Get<uint32_t>(), r.Get<uint16_t>(), r.Get<uint16_t>(),
                 uint32_t(table.size()), nullptr,           nullptr,           bool(r.Get<uint8_t>() & 1)};
    const uint8_t which = r.Get<uint8_t>();
    if (which & 1) xo.pulXlate = table.data();
    if (XlateWantsVector(xo) && (which & 2)) xo.piVector = table.data();
    if (XlateRecordSize(&xo, cb)) {
        std::vector<uint8_t> out(cb);
        BuildXlateRecord(&xo, so.iFormat, out.data());
    }

    // A complex clip whose enumeration reports any count.
    const ClipView co{1, {}, uint8_t(r.Get<uint8_t>() % 4), 0, 0, 0};
    int rounds = r.Get<uint8_t>() % 8;
    ForEachClipBatch(
        &co, {}, NoClip::Empty,
        [&](ClipRecord& rec) {
            rec.c = r.Get<uint32_t>();
            return rounds-- > 0;
        },
        [&](const ClipRecord& rec) {
            if (rec.c > 50) std::abort();
        });

    // Glyph and path sizes.
    size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        size_t g = 0;
        if (GlyphBytes(r.Get<int32_t>(), r.Get<int32_t>(), g)) (void)AddSize(total, g);
    }
    const uint32_t cPoints = r.Get<uint8_t>();
    if (PathRecordSize(cPoints, cb) && r.Left() / sizeof(PointFix) >= cPoints) {
        std::vector<uint8_t> out(cb);
        BuildPathRecord(true, 0, reinterpret_cast<const PointFix*>(r.Rest()), cPoints, out.data());
    }
    (void)MakeTextRecord(r.Get<uint32_t>(), 0, {r.Get<int32_t>(), r.Get<int32_t>(), 0, 0});
    return 0;
}
