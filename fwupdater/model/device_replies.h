// Decoders of the printer replies the update job's device operations read, free of any link:
// the second version behind its marker (0x800E), the identification text (0x8008) and the
// check of a device data block. Every one is bounded by the bytes that arrived.
#pragma once
#include "link/link_result.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vumo::fwupdater {

// The text after VERSION2_MARKER in the first VERSION2_REPLY_MAX bytes of a 0x800E reply:
// searched from byte 1, then past the length-prefixed first text. Empty when not found.
std::string ExtractVersion2(const link::BYTE* p, size_t n);

// The identification text of a 0x8008 reply (at most PRINTER_ID_MAX bytes, up to a NUL).
std::string PrinterIdText(const link::BYTE* p, size_t n);

// Whether a device data block passes its check: second-to-last byte 101, last byte the
// complement of the 8-bit sum of all bytes before it, minus 101.
bool DeviceDataCheckPasses(const std::vector<link::BYTE>& block);

} // namespace vumo::fwupdater
