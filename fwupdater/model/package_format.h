// Constants of the firmware package: settings file, section names, image header layout,
// model quirks of the header, and the bounds package files are read with.
#pragma once
#include "link/link_result.h"
#include <cstddef>

namespace vumo::fwupdater {

// Settings file beside the program and its sections: "Package1", "Package2"; a file that
// holds no "Package1" at all is read from "Package".
inline constexpr wchar_t SETTINGS_FILE_NAME[] = L"FwPackage.ini";
inline constexpr wchar_t SETTINGS_SECTION_PATTERN[] = L"Package%d";
inline constexpr wchar_t SETTINGS_FALLBACK_SECTION[] = L"Package";
constexpr size_t SETTINGS_VALUE_MAX = 512;          // characters per value, NUL included
constexpr size_t SETTINGS_FILE_TEXT_MAX = 1u << 20; // settings text searched for the section

// Every image and data file of a package is read whole; anything larger is not a package
// file of ours and is refused instead of allocated.
constexpr size_t PACKAGE_FILE_MAX = 64u << 20;

// Image header: "VM " magic, PID, two restart waits, 4-character version text.
inline constexpr link::BYTE IMAGE_MAGIC[3] = {0x56, 0x4D, 0x20};
constexpr size_t HEADER_PID = 3;
constexpr size_t HEADER_WAIT_A = 6;
constexpr size_t HEADER_WAIT_B = 8;
constexpr size_t HEADER_VERSION = 11;
constexpr size_t HEADER_VERSION_LEN = 4;
constexpr size_t HEADER_SIZE = HEADER_VERSION + HEADER_VERSION_LEN;
constexpr link::DWORD HEADER_OFFSET_MAIN = 0x1040;
constexpr link::DWORD HEADER_OFFSET_LOW = 0x40;
constexpr link::BYTE HEADER_VARIANT_LOW = 2;        // HeaderVariant 2: header at 0x40, wait A
constexpr link::DWORD HEADER_OFFSET_MIN_MODEL = 49; // models from here may set HeaderOffset

constexpr size_t IMAGE_VARIANT_BYTE = 62;  // main image: variant byte
constexpr size_t CPU2_VERSION_OFFSET = 70; // second-processor image: version text
constexpr size_t ALT_VERSION_OFFSET = 75;  // alternative main image: version text

// Dual-bank images: exactly 2 MiB, the second bank's version 0x10000B after the header.
constexpr size_t DUAL_BANK_IMAGE_SIZE = 0x200000;
constexpr size_t DUAL_BANK_VERSION_OFFSET = 0x10000B;
constexpr size_t DUAL_BANK_VERSION_LEN = 8;
inline constexpr link::DWORD kDualBankVidPids[3] = {0x0D16010E, 0x0D160111, 0x0D160112};

// Model 26: its images serve several regions, told apart by the variant byte; the version
// text carries the region as the printer's own version text does (its region suffix), so
// that a printer at the package's version and region compares as up to date. The variant
// values are the printer's region codes: 2, 18, 34, 50 and 66 are the CN1 to CN5 regions
// (" CN" is the start of each of their suffixes); the rest are regions 1 (" ME") and 7
// (" ME1") and codes the printer gives no suffix.
constexpr link::DWORD MODEL_VARIANT_SUFFIX = 26;
inline constexpr wchar_t MODEL26_SUFFIX_STANDARD[] = L" CN"; // 2, 18, 34, 50, 66
inline constexpr wchar_t MODEL26_SUFFIX_3[] = L" NA";
inline constexpr wchar_t MODEL26_SUFFIX_4[] = L" SA";
inline constexpr wchar_t MODEL26_SUFFIX_5[] = L" EU/R";
inline constexpr wchar_t MODEL26_SUFFIX_6[] = L" IN";
inline constexpr wchar_t MODEL26_SUFFIX_17[] = L" AP";
inline constexpr wchar_t MODEL26_SUFFIX_OTHER[] = L" ME";

constexpr link::WORD DEFAULT_SECONDARY_WAIT = 20; // SecondaryWait, s
constexpr link::WORD DEFAULT_MAIN_WAIT = 25;      // MainWait, s

} // namespace vumo::fwupdater
