// The image builder of the service dialogs: three part files joined into one image of
// 0x24800 bytes, each part in its own region, the last byte of every region a check byte
// that makes the region sum to 0 modulo 256.
#pragma once
#include "link/link_result.h"
#include <array>
#include <string>
#include <vector>

namespace vumo::fwupdater {

struct ImageRegion {
    size_t offset;
    size_t size; // the check byte included
};
constexpr size_t BUILT_IMAGE_SIZE = 0x24800;
inline constexpr std::array<ImageRegion, 3> kImageRegions{{{0, 2048}, {2048, 0x20000}, {133120, 0x4000}}};
static_assert(kImageRegions[2].offset + kImageRegions[2].size == BUILT_IMAGE_SIZE);
static_assert(kImageRegions[1].offset + kImageRegions[1].size == kImageRegions[2].offset);

// The caption of the builder's messages, its errors and its completion alike.
inline constexpr wchar_t IMAGE_BUILDER_CAPTION[] = L"Image Builder";
inline constexpr wchar_t IMAGE_BUILDER_DONE[] = L"The image has been built.";

// Sets the last byte of every region to the two's complement of the sum of its other bytes.
void SetRegionCheckBytes(std::vector<link::BYTE>& image);

struct BuildResult {
    bool ok = false;
    std::wstring message; // completion text, or what went wrong (naming the path)
};

// Reads the parts into a zeroed image, sets the check bytes and writes `output`. A part that
// cannot be read or is longer than its region, or an output that cannot be written, gives a
// message naming that path, and nothing is written.
BuildResult BuildImage(const std::array<std::wstring, 3>& parts, const std::wstring& output);

} // namespace vumo::fwupdater
