// Reading device-change broadcasts without trusting their sizes.
#include "fwupdater/model/device_broadcast.h"
#include <cstring>

namespace vumo::fwupdater {
namespace {

// Decodes device-change broadcasts and class identifiers from raw input, checking lengths before
// reading. ParseDeviceBroadcast assembles little-endian fields byte by byte, so the data needs no
// alignment. A rejected broadcast comes back with kind Other, and a rejected identifier leaves the
// caller's value untouched.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

DeviceBroadcast ParseDeviceBroadcast(const uint8_t* data, size_t size, size_t pointerSize)
{
    DeviceBroadcast out;
    if (!data || size < BROADCAST_HEADER_SIZE || size > BROADCAST_MAX_SIZE) return out;
    // The size field must agree with what the caller could read.
    const uint32_t declared = Le32(data);
    // From here on `declared` bounds the reads, and it can't exceed the readable bytes.
    if (declared < BROADCAST_HEADER_SIZE || declared > size) return out;
    const uint32_t type = Le32(data + 4);
    if (type == BROADCAST_TYPE_INTERFACE) {
        // At least one 16-bit character must fit, so 30 bytes is the minimum.
        if (declared < BROADCAST_INTERFACE_NAME + 2) return out;
        std::wstring path;
        // Requires both bytes of a character: with 31 declared bytes, the pair at 28 is read and
        // the odd byte at 30 is ignored. A missing terminator is tolerated.
        for (size_t at = BROADCAST_INTERFACE_NAME; at + 1 < declared && path.size() < BROADCAST_PATH_MAX; at += 2) {
            const wchar_t c = wchar_t(data[at] | data[at + 1] << 8);
            if (c == 0) break;
            path += c;
        }
        out.kind = DeviceBroadcast::Interface;
        out.path = std::move(path);
    } else if (type == BROADCAST_TYPE_HANDLE) {
        if (pointerSize != 4 && pointerSize != 8) return out;
        // Rounds the 12-byte header up to pointer alignment: 12 for 4-byte pointers, 16 for 8-byte
        // ones, so at least 16 or 24 bytes must be declared.
        const size_t at = (BROADCAST_HEADER_SIZE + pointerSize - 1) / pointerSize * pointerSize;
        if (declared < at + pointerSize) return out;
        uint64_t h = 0;
        for (size_t i = 0; i < pointerSize; ++i) h |= uint64_t(data[at + i]) << (8 * i);
        out.kind = DeviceBroadcast::Handle;
        out.handle = h;
    }
    return out;
}

bool ParseGuidText(const std::string& text, GuidValue& out)
{
    // Positions of the usual form; every other character must be a hex digit.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    auto hex = [&text](size_t at, size_t n, uint64_t& v) {
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            const char c = text[i];
            const int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                               : -1;
            if (d < 0) return false;
            v = v << 4 | uint64_t(d);
        }
        return true;
    };
    uint64_t v = 0;
    GuidValue g;
    if (!hex(1, 8, v)) return false;
    g.data1 = uint32_t(v);
    if (!hex(10, 4, v)) return false;
    g.data2 = uint16_t(v);
    if (!hex(15, 4, v)) return false;
    g.data3 = uint16_t(v);
    // Text offsets of the eight byte pairs; the step from 22 to 25 passes over the hyphen at 24.
    const size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(bytes[i], 2, v)) return false;
        g.data4[i] = uint8_t(v);
    }
    // Assigned only after every group has parsed, so a failure never leaves a half-filled result.
    out = g;
    return true;
}

} // namespace vumo::fwupdater
