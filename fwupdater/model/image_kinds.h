// Image kinds of a download (the `nKind` argument of DownloadImage): which image goes to
// which download targets with which companion files.
#pragma once

namespace vumo::fwupdater {

constexpr int IMAGE_KIND_SECONDARY = 0; // secondary image with its two companions
constexpr int IMAGE_KIND_MAIN = 1;      // main image (optionally patched) with its companions
constexpr int IMAGE_KIND_CPU2 = 2;      // second-processor image, 64-byte blocks to target 6
constexpr int IMAGE_KIND_GENERIC = 3;   // generic-model image with its companions
constexpr int IMAGE_KIND_BOOT = 4;      // boot image A or B to target 3
constexpr int IMAGE_KIND_MAIN5 = 5;     // main image with its companions
constexpr int IMAGE_KIND_ALT = 6;       // alternative main image with its companions

} // namespace vumo::fwupdater
