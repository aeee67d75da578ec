// The picture reader's results on well-formed and hostile files.
#include "statusmon/model/bmp_file.h"
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vumo::statusmon {
namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A picture as a file holds it: headers, optional colour table, pixel rows.
std::vector<uint8_t> Bmp(int width, int height, uint16_t bits, uint16_t planes = 1)
{
    const size_t bpp = bits / 8 ? bits / 8 : 1;
    const size_t stride = (size_t(width > 0 ? width : 0) * bpp + 3) / 4 * 4;
    const size_t table = bits == 8 ? 1024 : 0;
    const size_t off = 54 + table;
    std::vector<uint8_t> b(off + stride * size_t(height > 0 ? height : 0));
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, uint32_t(off));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(height));
    Put16(b, 26, planes);
    Put16(b, 28, bits);
    for (size_t i = 0; i < table / 4; ++i) b[54 + i * 4] = uint8_t(255 - i); // blue = 255 - index
    for (size_t i = off; i < b.size(); ++i) b[i] = uint8_t(i - off);
    return b;
}

TEST(BmpFile, Reads24BitPicture)
{
    std::vector<uint8_t> f = Bmp(3, 2, 24);
    BMPINFO info;
    ASSERT_EQ(ReadBmpBytes(f.data(), f.size(), &info), kBmpOk);
    EXPECT_EQ(info.nWidth, 3);
    EXPECT_EQ(info.nHeight, 2);
    EXPECT_EQ(info.nStride, 12);
    EXPECT_EQ(info.wBitCount, 24);
    ASSERT_EQ(info.lpBits.size(), 24u);
    EXPECT_EQ(info.lpBits[23], 23);
}

TEST(BmpFile, EightBitPixelsBecomeTheirBlueComponent)
{
    std::vector<uint8_t> f = Bmp(5, 1, 8);
    BMPINFO info;
    ASSERT_EQ(ReadBmpBytes(f.data(), f.size(), &info), kBmpOk);
    EXPECT_EQ(info.nStride, 8);
    EXPECT_EQ(info.lpBits, (std::vector<uint8_t>{255, 254, 253, 252, 251, 250, 249, 248}));
}

TEST(BmpFile, ResultCodes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t result;
    };
    std::vector<Case> cases = {
        {"32 bits", Bmp(2, 2, 32), kBmpNotSupported},         {"1 bit", Bmp(8, 1, 1), kBmpNotSupported},
        {"2 planes of 8", Bmp(2, 2, 8, 2), kBmpNotSupported}, {"zero width", Bmp(0, 2, 24), kBmpInvalidData},
        {"negative width", Bmp(-4, 2, 24), kBmpInvalidData},  {"negative height", Bmp(2, -2, 24), kBmpInvalidData},
    };
    { // headers cut short
        std::vector<uint8_t> f = Bmp(2, 2, 24);
        f.resize(30);
        cases.push_back({"headers cut short", f, kBmpInvalidData});
    }
    { // an 8-bit picture whose colour table is not all there
        std::vector<uint8_t> f = Bmp(2, 2, 8);
        f.resize(60);
        cases.push_back({"8 bit without its colour table", f, kBmpInvalidData});
    }
    { // rows that do not fit the file
        std::vector<uint8_t> f = Bmp(4, 4, 24);
        Put32(f, 22, 5);
        cases.push_back({"one row too many", f, kBmpInvalidData});
    }
    { // a pixel offset past the end
        std::vector<uint8_t> f = Bmp(4, 4, 24);
        Put32(f, 10, 0xFFFFFFF0);
        cases.push_back({"offset past end", f, kBmpInvalidData});
    }
    { // width × height far beyond any picture (and beyond 32 bits)
        std::vector<uint8_t> f = Bmp(4, 4, 24);
        Put32(f, 18, 0x7FFFFFFF);
        Put32(f, 22, 0x7FFFFFFF);
        cases.push_back({"huge", f, kBmpInvalidData});
    }
    { // 8 bits per pixel made of planes 8 × bit count 1 is accepted as 8 bits
        std::vector<uint8_t> f = Bmp(4, 1, 8);
        Put16(f, 26, 8);
        Put16(f, 28, 1);
        cases.push_back({"8 planes of 1 bit", f, kBmpOk});
    }
    for (const Case& c : cases) {
        BMPINFO info;
        info.nWidth = 0xdead;
        EXPECT_EQ(ReadBmpBytes(c.file.data(), c.file.size(), &info), c.result) << c.what;
        if (c.result != kBmpOk) {
            EXPECT_TRUE(info.Empty()) << c.what;
            EXPECT_EQ(info.nWidth, 0) << c.what;
        }
    }
}

TEST(BmpFile, FileErrors)
{
    BMPINFO info;
    EXPECT_EQ(ReadBmpFile(nullptr, &info), kBmpInvalidParameter);
    EXPECT_EQ(ReadBmpFile("", &info), kBmpInvalidParameter);
    EXPECT_EQ(ReadBmpFile("x.bmp", nullptr), kBmpInvalidParameter);
    const auto missing = std::filesystem::temp_directory_path() / "vumo_no_such_picture.bmp";
    EXPECT_EQ(ReadBmpFile(missing.string().c_str(), &info), kBmpFileNotFound);

    const auto path = std::filesystem::temp_directory_path() / "vumo_picture_test.bmp";
    std::vector<uint8_t> f = Bmp(7, 3, 24);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    EXPECT_EQ(ReadBmpFile(path.string().c_str(), &info), kBmpOk);
    EXPECT_EQ(info.nStride, 24);
    EXPECT_EQ(info.lpBits.size(), 72u);
    std::filesystem::remove(path);
}

} // namespace
} // namespace vumo::statusmon

namespace vumo::statusmon {
namespace {

// Header fields overwritten with hostile values and files cut at every header length:
// the reader either accepts a picture whose record matches its pixel block, or refuses
// and leaves the record empty.
TEST(BmpFile, FuzzedHeadersNeverMisdescribe)
{
    const uint32_t hostile[] = {0,      1,       3,          8,           24,          32,         0x7FFF, 0x8000,
                                0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x40000000, 54,     1078};
    const size_t fields[] = {2, 10, 14, 18, 22, 26, 28};
    int accepted = 0;
    for (uint16_t bits : {uint16_t(8), uint16_t(24)}) {
        const std::vector<uint8_t> seed = Bmp(5, 3, bits);
        for (size_t at : fields)
            for (uint32_t v : hostile) {
                std::vector<uint8_t> f = seed;
                if (at >= 26)
                    Put16(f, at, uint16_t(v));
                else
                    Put32(f, at, v);
                BMPINFO info;
                if (ReadBmpBytes(f.data(), f.size(), &info) == kBmpOk) {
                    ++accepted;
                    ASSERT_GT(info.nWidth, 0);
                    ASSERT_GT(info.nHeight, 0);
                    ASSERT_EQ(info.lpBits.size(), size_t(info.nStride) * size_t(info.nHeight));
                    ASSERT_LE(info.lpBits.size(), f.size());
                } else {
                    ASSERT_TRUE(info.Empty());
                }
            }
        for (size_t cut = 0; cut < seed.size(); ++cut) {
            BMPINFO info;
            const uint32_t r = ReadBmpBytes(seed.data(), cut, &info);
            ASSERT_EQ(r == kBmpOk, false) << "cut at " << cut; // every cut loses pixel rows
        }
    }
    EXPECT_GT(accepted, 0); // harmless changes (the size field, say) still read
}

} // namespace
} // namespace vumo::statusmon
