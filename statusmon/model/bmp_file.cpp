// Bitmap picture reader. Every size comes from a file anyone can replace, so each one is
// checked against the bytes actually there before anything is allocated or read.
#include "statusmon/model/bmp_file.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vumo::statusmon {
namespace {

// Sizes in bytes of the parts ahead of the pixels; the colour table is 256 entries of 4 bytes and
// is required for 8-bit pictures only. ReadBmpBytes derives offsets and minimum sizes from them,
// ReadBmpFile its reading limit.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr size_t kColourTable = 1024;

// Builds the value byte by byte, so neither alignment nor the host's byte order matters. Each byte
// is widened before the shift, because the top one could overflow a signed int.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t OpenError(int err)
{
    switch (err) {
    case ENOENT: return kBmpFileNotFound;
    case ENOTDIR: return kBmpPathNotFound;
    case EACCES:
    case EPERM: return kBmpAccessDenied;
    default: return kBmpOpenFailed;
    }
}

} // namespace

uint32_t ReadBmpBytes(const uint8_t* data, size_t size, BMPINFO* info)
{
    if (!info) return kBmpInvalidParameter;
    info->Release();
    if (!data || size < kFileHeader + kInfoHeader) return kBmpInvalidData;

    const uint8_t* bih = data + kFileHeader;
    const uint32_t offBits = Le32(data + 10);
    const int32_t width = int32_t(Le32(bih + 4));
    const int32_t height = int32_t(Le32(bih + 8));
    const uint16_t planes = Le16(bih + 12);
    const uint16_t bitCount = Le16(bih + 14);

    const uint32_t bits = uint32_t(planes) * bitCount;
    const uint8_t* colours = nullptr;
    if (bits == 8) {
        if (size < kFileHeader + kInfoHeader + kColourTable) return kBmpInvalidData;
        colours = data + kFileHeader + kInfoHeader;
    } else if (bits != 24) {
        return kBmpNotSupported;
    }
    if (width <= 0 || height <= 0) return kBmpInvalidData;

    const uint64_t bytesPerPixel = bits / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) /
    // 4 * 4 gives 16. In 64-bit arithmetic even the largest positive width and height cannot
    // overflow the total.
    const uint64_t stride = (uint64_t(width) * bytesPerPixel + 3) / 4 * 4;
    const uint64_t total = stride * uint64_t(height);
    if (total > kBmpMaxPixelBytes) return kBmpInvalidData;
    // The offset is tested first because size - offBits would wrap around if offBits were the
    // larger.
    if (offBits > size || total > size - offBits) return kBmpInvalidData;

    BMPINFO out;
    out.nWidth = width;
    out.nHeight = height;
    out.nStride = int(stride);
    out.wPlanes = planes;
    out.wBitCount = bitCount;
    out.lpBits.assign(data + offBits, data + offBits + total);
    // A pixel byte is at most 255, so the index reaches at most 1020, inside the 1024-byte table
    // whose presence was checked above. Row padding is translated too.
    if (colours)
        for (uint8_t& px : out.lpBits) px = colours[size_t(px) * 4];
    *info = std::move(out);
    return kBmpOk;
}

uint32_t ReadBmpFile(const char* path, BMPINFO* info)
{
    if (!path || !*path || !info) return kBmpInvalidParameter;
    info->Release();
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return OpenError(errno);
    // Pictures are small; read the whole file in pieces of at most 1 MiB, never past
    // the bound a picture may have.
    std::vector<uint8_t> bytes;
    const size_t kPiece = 1048576;
    // This comes to 65 MiB plus 1078 bytes, so reading a huge file stops at 66 MiB, and
    // ReadBmpBytes then judges just those bytes.
    const size_t kLimit = size_t(kBmpMaxPixelBytes) + kFileHeader + kInfoHeader + kColourTable + kPiece;
    for (;;) {
        const size_t have = bytes.size();
        bytes.resize(have + kPiece);
        const size_t got = std::fread(bytes.data() + have, 1, kPiece, f);
        bytes.resize(have + got);
        if (got < kPiece || bytes.size() > kLimit) break;
    }
    std::fclose(f);
    return ReadBmpBytes(bytes.data(), bytes.size(), info);
}

std::vector<uint8_t> PictureAs24Bit(const BMPINFO& bmp)
{
    if (bmp.Empty()) return {};
    if (bmp.wPlanes * bmp.wBitCount != 8) return bmp.lpBits;
    // The output needs its own stride: a row of 5 pixels occupies 8 bytes in the 8-bit source but
    // 16 here. Padding keeps its zero fill.
    const size_t stride = (size_t(bmp.nWidth) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> rows(stride * size_t(bmp.nHeight), 0);
    for (int y = 0; y < bmp.nHeight; ++y)
        for (int x = 0; x < bmp.nWidth; ++x) {
            const uint8_t v = bmp.lpBits[size_t(y) * size_t(bmp.nStride) + size_t(x)];
            uint8_t* px = &rows[size_t(y) * stride + size_t(x) * 3];
            px[0] = px[1] = px[2] = v;
        }
    return rows;
}

} // namespace vumo::statusmon
