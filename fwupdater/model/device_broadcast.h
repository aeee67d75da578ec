// The device-change broadcasts the main dialog receives (WM_DEVICECHANGE lParam), read from
// their bytes: a device-interface broadcast carries a device path, a handle broadcast a
// device handle. Anything shorter than its type needs, longer than a broadcast can be, or of
// another type reads as "other" and is ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vumo::fwupdater {

constexpr uint32_t DBT_ARRIVAL = 0x8000;         // DBT_DEVICEARRIVAL
constexpr uint32_t DBT_REMOVE_COMPLETE = 0x8004; // DBT_DEVICEREMOVECOMPLETE
constexpr uint32_t BROADCAST_TYPE_INTERFACE = 5; // DBT_DEVTYP_DEVICEINTERFACE
constexpr uint32_t BROADCAST_TYPE_HANDLE = 6;    // DBT_DEVTYP_HANDLE
constexpr size_t BROADCAST_HEADER_SIZE = 12;     // size, type, reserved
constexpr size_t BROADCAST_INTERFACE_NAME = 28;  // after the header and the class GUID
constexpr size_t BROADCAST_MAX_SIZE = 64 * 1024; // no broadcast of ours is larger
constexpr size_t BROADCAST_PATH_MAX = 1024;      // characters read of a device path

struct DeviceBroadcast {
    enum Kind { Other, Interface, Handle } kind = Other;
    std::wstring path;   // Interface: the device path
    uint64_t handle = 0; // Handle: the device handle
};

// `data` holds `size` readable bytes (the broadcast's own size field, checked by the caller
// against BROADCAST_MAX_SIZE); `pointerSize` is the program's (4 or 8): the handle sits at the
// first pointer-aligned offset after the header.
DeviceBroadcast ParseDeviceBroadcast(const uint8_t* data, size_t size, size_t pointerSize);

// A class identifier in its registry text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}":
// the first group 32-bit, the next two 16-bit, then eight bytes from the last two groups.
struct GuidValue {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
};
bool ParseGuidText(const std::string& text, GuidValue& out);

} // namespace vumo::fwupdater
