// ReadBmpFile: reads the 24- and 8-bit uncompressed bitmap pictures the cleaning reminder
// and the error dialog show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::statusmon {

// Result codes (platform error numbers).
inline constexpr uint32_t kBmpOk = 0;
inline constexpr uint32_t kBmpFileNotFound = 2;
inline constexpr uint32_t kBmpPathNotFound = 3;
inline constexpr uint32_t kBmpAccessDenied = 5;
inline constexpr uint32_t kBmpInvalidData = 13;  // the headers do not describe the file honestly
inline constexpr uint32_t kBmpNotSupported = 50; // neither 24 nor 8 bits per pixel
inline constexpr uint32_t kBmpInvalidParameter = 87;
inline constexpr uint32_t kBmpOpenFailed = 110;

// Largest pixel block a picture may claim.
inline constexpr uint64_t kBmpMaxPixelBytes = 64ull * 1024 * 1024;

struct BMPINFO {
    uint32_t dwReserved = 0;
    int nWidth = 0;
    int nHeight = 0; // rows, stored bottom-up
    int nStride = 0; // bytes per row, a multiple of 4
    uint16_t wPlanes = 0;
    uint16_t wBitCount = 0;
    std::vector<uint8_t> lpBits; // nStride × nHeight bytes; empty when no picture is loaded

    bool Empty() const { return lpBits.empty(); }
    void Release() { *this = BMPINFO{}; }
};

// Reads the picture at `path` into `info`. Returns 0 on success; 87 for a missing path
// or record; the open error (2, 3, 5 or 110) when the file cannot be opened; 50 when
// planes × bit count is neither 24 nor 8; 13 when the headers describe something the file
// does not hold (short headers, width or height not positive, a pixel offset or rows past
// the end, more than 64 MiB of pixels). On failure `info` is left empty. 8-bit pictures
// come back as one byte per pixel: the blue component of each pixel's colour entry.
uint32_t ReadBmpFile(const char* path, BMPINFO* info);

// The same on a picture held in memory (the file's bytes).
uint32_t ReadBmpBytes(const uint8_t* data, size_t size, BMPINFO* info);

// The picture as 24-bit rows for painting: a 24-bit picture's rows unchanged; an 8-bit
// picture's bytes as grey pixels (each row padded to a multiple of 4 bytes), instead of
// being read as three times as many bytes as there are. Empty for no picture.
std::vector<uint8_t> PictureAs24Bit(const BMPINFO& bmp);

} // namespace vumo::statusmon
