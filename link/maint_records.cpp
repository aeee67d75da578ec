// Bounded decoding of the maintenance replies.
#include "link/maint_records.h"

#include <algorithm>
#include <cstring>

namespace vumo::link {
namespace {

// Bounds-checked, big-endian view of a reply payload that the caller keeps owning. The decoders
// wrap their pointer and length in it, clear their record if they fill one, and then pick fields
// by payload offset. An offset past the end, or a null pointer, reads as 0, so a short reply gives
// zero fields instead of an out-of-range read.
struct Reader {
    const BYTE* p;
    size_t n;
    BYTE At(size_t i) const { return (p && i < n) ? p[i] : 0; }
    // Each half is checked separately: 12 34 gives 0x1234, and 12 at the very end of the payload
    // gives 0x1200.
    WORD Be16(size_t i) const { return WORD(At(i) << 8 | At(i + 1)); }
    DWORD Be32(size_t i) const
    {
        return DWORD(At(i)) << 24 | DWORD(At(i + 1)) << 16 | DWORD(At(i + 2)) << 8 | At(i + 3);
    }
};

// Copies a length-prefixed text at payload offset `at` into a field of `cap` bytes; returns the
// offset after the text as the printer sent it.
size_t Text(const Reader& r, size_t at, BYTE& len, char* field, size_t cap)
{
    const size_t declared = r.At(at);
    const size_t avail = at + 1 < r.n ? r.n - (at + 1) : 0;
    // The length byte is only a claim. Keeping at most cap - 1 bytes leaves the final NUL from the
    // memset in place, and avail stops the copy at the end of the payload.
    const size_t keep = std::min({declared, cap - 1, avail});
    std::memset(field, 0, cap);
    if (keep) std::memcpy(field, r.p + at + 1, keep);
    len = BYTE(keep);
    // Skips the declared length, not the kept one, so that the next text is found even after a
    // cut. With 30 declared for the 24-byte szVersion, 23 bytes are kept but the offset moves on
    // by 31.
    return at + 1 + declared;
}

void PutWord(BYTE* rec, size_t at, WORD v)
{
    std::memcpy(rec + at, &v, sizeof v);
}

} // namespace

void DecodeDeviceInfo(const BYTE* p, size_t n, DEVICEINFO& rec)
{
    std::memset(&rec, 0, sizeof rec);
    const Reader r{p, n};
    rec.byB0 = r.At(0);
    rec.byB1 = r.At(1);
    rec.byB2 = r.At(2);
    rec.byB3 = r.At(3);
    rec.byB4 = r.At(4);
    rec.byB7 = r.At(7);
    rec.wB5 = r.Be16(5);
    rec.wB8 = r.Be16(8);
    rec.byB10 = r.At(10);
    rec.byB11 = r.At(11);
    rec.byB12 = r.At(12);
    rec.wB13 = r.Be16(13);
    rec.wB15 = r.Be16(15);
    rec.byB17 = r.At(17);
    rec.byB18 = r.At(18);
    rec.dwB19 = r.Be32(19);
    rec.wB23 = r.Be16(23);
    rec.wB25 = r.Be16(25);
    for (size_t i = 0; i < 6; ++i) rec.byB27[i] = r.At(27 + i);
    // Each text starts where the one before it ended, so these calls must stay in payload order. A
    // length that points beyond the payload leaves the later texts empty and wTail 0.
    size_t at = Text(r, 33, rec.byLen1, rec.szText1, sizeof rec.szText1);
    at = Text(r, at, rec.byLen2, rec.szVersion, sizeof rec.szVersion);
    at = Text(r, at, rec.byLen3, rec.szText3, sizeof rec.szText3);
    rec.wTail = r.Be16(at);
}

void DecodeDeviceState(DWORD dwModelSN, const BYTE* p, size_t n, BYTE (&rec)[DEVICE_STATE_SIZE])
{
    std::memset(rec, 0, sizeof rec);
    const Reader r{p, n};
    rec[0] = r.At(0);
    // The card layout fills only some of the record; the bytes not assigned here stay 0 from the
    // memset.
    if (IsUpdaterCardModel(dwModelSN)) {
        PutWord(rec, 4, r.Be16(1));
        rec[20] = r.At(9);
        // Record bytes 22 and 23 are the flag bytes callers test, whatever the layout: here they
        // come from payload bytes 3 and 5, in the other layout from 19 and 20.
        rec[22] = r.At(3);
        rec[23] = r.At(5);
        rec[28] = r.At(8);
        rec[29] = r.At(6);
        rec[31] = r.At(12);
        rec[32] = r.At(4);
        rec[33] = r.At(7);
        rec[34] = r.At(10);
        rec[35] = r.At(11);
        return;
    }
    for (size_t i = 0; i < 6; ++i) PutWord(rec, 4 + 2 * i, r.Be16(1 + 2 * i));
    for (size_t i = 0; i < 4; ++i) rec[16 + i] = r.At(13 + i);
    rec[20] = r.At(17);
    rec[21] = r.At(18);
    rec[22] = r.At(19);
    rec[23] = r.At(20);
    // Both words are stored only if payload bytes 22 to 25 all arrived, so neither is ever built
    // from half a value.
    if (n >= 26) {
        PutWord(rec, 24, r.Be16(22));
        PutWord(rec, 26, r.Be16(24));
    }
    rec[28] = r.At(21);
    if (n > 26) rec[29] = r.At(26);
    // Bytes 30 and 31 each fall back to payload byte 17 when the reply is too short to carry their
    // own.
    rec[30] = n > 27 ? r.At(27) : r.At(17);
    rec[31] = n > 28 ? r.At(28) : r.At(17);
}

DWORD DecodeCounterBytes(const BYTE* p, size_t n)
{
    const Reader r{p, n};
    BYTE b0 = r.At(0), b1 = r.At(1), b2 = r.At(2), b3 = r.At(3);
    // A second byte of 0x35 or more marks the last three bytes as shifted by 0x35, 0x36 and 0x37.
    // So 00 35 37 39 becomes 00 00 01 02, which is 258. The BYTE casts make each subtraction wrap
    // within its own byte, without borrowing from its neighbour.
    if (b1 >= 0x35) {
        b1 = BYTE(b1 - 0x35);
        b2 = BYTE(b2 - 0x36);
        b3 = BYTE(b3 - 0x37);
    }
    return DWORD(b0) << 24 | DWORD(b1) << 16 | DWORD(b2) << 8 | b3;
}

} // namespace vumo::link
