// Fuzz target of the picture reader: any bytes as a picture file. A picture that is
// accepted must describe exactly the pixel block it carries.
#include "statusmon/model/bmp_file.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::statusmon;
    BMPINFO info;
    const uint32_t r = ReadBmpBytes(data, size, &info);
    if (r == kBmpOk) {
        const size_t bpp = size_t(info.wPlanes) * info.wBitCount / 8;
        if (info.nWidth <= 0 || info.nHeight <= 0 || info.nStride % 4 != 0 ||
            size_t(info.nStride) < size_t(info.nWidth) * bpp ||
            info.lpBits.size() != size_t(info.nStride) * size_t(info.nHeight) || info.lpBits.size() > kBmpMaxPixelBytes)
            std::abort();
    } else if (!info.Empty()) {
        std::abort();
    }
    return 0;
}
