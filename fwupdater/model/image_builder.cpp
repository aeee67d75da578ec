// Joining three part files into one checked image.
#include "fwupdater/model/image_builder.h"
#include "platform/file_read.h"
#include "platform/file_write.h"

namespace vumo::fwupdater {

// Loads three part files into fixed regions of one zero-filled buffer, closes each region with a
// check byte and writes the buffer out as a single file. BuildImage calls WriteWholeFile only
// after all parts have loaded, so a bad part stops the build before the output is touched.
void SetRegionCheckBytes(std::vector<link::BYTE>& image)
{
    if (image.size() < BUILT_IMAGE_SIZE) return;
    for (const ImageRegion& r : kImageRegions) {
        link::BYTE sum = 0;
        // The sum wraps at 8 bits: other bytes adding up to 0x1F0 leave 0xF0, and the check byte
        // becomes 0x10. A sum of 0 gives 0x100, cut to 0.
        for (size_t i = r.offset; i < r.offset + r.size - 1; ++i) sum = link::BYTE(sum + image[i]);
        image[r.offset + r.size - 1] = link::BYTE(0x100 - sum);
    }
}

BuildResult BuildImage(const std::array<std::wstring, 3>& parts, const std::wstring& output)
{
    std::vector<link::BYTE> image;
    try {
        image.assign(BUILT_IMAGE_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return {false, L"There is not enough memory to build the image."};
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        const ImageRegion& r = kImageRegions[p];
        auto f = platform::OpenFileForReading(parts[p]);
        if (!f) return {false, L"Cannot open the part file\n" + parts[p]};
        // Tested before reading, because a longer part would run into the next region. A shorter
        // part leaves zeros behind it.
        if (f->Size() > r.size) {
            return {false,
                    L"The part file\n" + parts[p] + L"\nis " + std::to_wstring(f->Size()) +
                        L" bytes long; its region holds at most " + std::to_wstring(r.size) +
                        L" bytes. No image was written."};
        }
        size_t got = 0;
        if (!f->Read(image.data() + r.offset, size_t(f->Size()), got) || got != f->Size())
            return {false, L"Cannot read the part file\n" + parts[p]};
    }
    SetRegionCheckBytes(image);
    if (!platform::WriteWholeFile(output, image.data(), image.size()))
        return {false, L"Cannot write the image file\n" + output};
    return {true, IMAGE_BUILDER_DONE};
}

} // namespace vumo::fwupdater
