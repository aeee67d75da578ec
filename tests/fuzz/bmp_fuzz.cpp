// Fuzz target of the picture reader: any bytes as a picture file. A picture that is
// accepted must describe exactly the pixel block it carries.
#include "statusmon/model/bmp_file.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::statusmon;
    BMPINFO info;
    const uint32_t r = ReadBmpBytes(data, size, &info);
    if (r == kBmpOk) {
        const size_t bpp = size_t(info.wPlanes) * info.wBitCount / 8;
        if (info.nWidth <= 0 || info.nHeight <= 0 || info.nStride % 4 != 0 ||
            size_t(info.nStride) < size_t(info.nWidth) * bpp ||
            info.lpBits.size() != size_t(info.nStride) * size_t(info.nHeight) ||
            info.lpBits.size() > kBmpMaxPixelBytes)
            std::abort();
    } else if (!info.Empty()) {
        std::abort();
    }
    return 0;
}

#ifdef VUMO_FUZZ_REPLAY_MAIN
// Without libFuzzer: run each file named on the command line once.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        std::printf("%s: ok\n", argv[i]);
    }
    return 0;
}
#endif
