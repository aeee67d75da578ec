// Bounded decoders of the replies the device operations read.
#include "fwupdater/model/device_replies.h"
#include "fwupdater/model/update_device.h"

#include <algorithm>
#include <cstring>

namespace vumo::fwupdater {

// Extracts text from device replies and verifies a data block's checksum, without relying on a
// terminator in the reply. ExtractVersion2 searches a zero-filled copy with one spare byte, so the
// text after the marker always ends; no marker gives an empty string.
std::string ExtractVersion2(const link::BYTE* p, size_t n)
{
    char buf[VERSION2_REPLY_MAX + 1] = {};
    if (p) std::memcpy(buf, p, std::min<size_t>(n, VERSION2_REPLY_MAX));
    const size_t ml = std::strlen(VERSION2_MARKER);
    auto find = [&](size_t from) -> const char* {
        for (size_t i = from; i + ml <= VERSION2_REPLY_MAX; ++i)
            if (std::memcmp(buf + i, VERSION2_MARKER, ml) == 0) return buf + i + ml;
        return nullptr;
    };
    const char* v = find(1);
    if (!v) v = find(2 + size_t(link::BYTE(buf[0])));
    return v ? std::string(v) : std::string(); // buf ends with a NUL of its own
}

std::string PrinterIdText(const link::BYTE* p, size_t n)
{
    if (!p) return {};
    const size_t len = std::min<size_t>(n, PRINTER_ID_MAX);
    // Without a NUL in the first PRINTER_ID_MAX bytes, the text takes all `len` bytes.
    const auto* end = static_cast<const link::BYTE*>(std::memchr(p, 0, len));
    return std::string(reinterpret_cast<const char*>(p), end ? size_t(end - p) : len);
}

bool DeviceDataCheckPasses(const std::vector<link::BYTE>& block)
{
    if (block.size() < 2) return false;
    link::BYTE sum = 0;
    // Sums modulo 256 over everything but the last byte, so the check byte at the second-last
    // place is included.
    for (size_t i = 0; i + 1 < block.size(); ++i) sum = link::BYTE(sum + block[i]);
    // The outer cast brings the promoted integer back to one byte before comparing.
    return block[block.size() - 2] == DEVICE_DATA_CHECK &&
        block.back() == link::BYTE(link::BYTE(~sum) - DEVICE_DATA_CHECK);
}

} // namespace vumo::fwupdater
