// Decoding of the maintenance replies into their fixed records, bounded by what arrived:
// the device information record of 0x0100, the device state record of 0x8000 (two layouts)
// and the print counter bytes of 0x8005. Free of any link, so they are fuzzed on their own.
#pragma once
#include "link/maint_codes.h"

#include <cstddef>
#include <cstdint>

namespace vumo::link {

// Device information record (0x0100); integers in host order, texts cut to their fields and
// NUL-terminated, each length byte giving the number of bytes kept.
struct DEVICEINFO {
    BYTE byB0, byB1, byB2, byB3, byB4; // payload bytes 0..4
    BYTE byB7;                         // payload byte 7
    WORD wB5;                          // bytes 5, 6
    WORD wB8;                          // bytes 8, 9
    BYTE byB10, byB11, byB12;
    BYTE byReserved13;
    WORD wB13; // bytes 13, 14
    WORD wB15; // bytes 15, 16
    BYTE byB17, byB18;
    DWORD dwB19;   // bytes 19..22
    WORD wB23;     // bytes 23, 24
    WORD wB25;     // bytes 25, 26
    BYTE byB27[6]; // bytes 27..32
    BYTE byLen1;
    char szText1[64];
    BYTE byLen2;
    char szVersion[24]; // the firmware version
    BYTE byLen3;
    char szText3[27];
    WORD wTail; // the two bytes after the third text
    BYTE byReserved154[6];
};
static_assert(sizeof(DEVICEINFO) == DEVICE_INFO_SIZE);
static_assert(offsetof(DEVICEINFO, byB7) == 5 && offsetof(DEVICEINFO, wB5) == 6 && offsetof(DEVICEINFO, wB8) == 8);
static_assert(offsetof(DEVICEINFO, byB10) == 10 && offsetof(DEVICEINFO, wB13) == 14 &&
              offsetof(DEVICEINFO, wB15) == 16);
static_assert(offsetof(DEVICEINFO, byB17) == 18 && offsetof(DEVICEINFO, dwB19) == 20 &&
              offsetof(DEVICEINFO, wB23) == 24);
static_assert(offsetof(DEVICEINFO, wB25) == 26 && offsetof(DEVICEINFO, byB27) == 28 &&
              offsetof(DEVICEINFO, byLen1) == 34);
static_assert(offsetof(DEVICEINFO, szText1) == 35 && offsetof(DEVICEINFO, byLen2) == 99);
static_assert(offsetof(DEVICEINFO, szVersion) == 100 && offsetof(DEVICEINFO, byLen3) == 124);
static_assert(offsetof(DEVICEINFO, szText3) == 125 && offsetof(DEVICEINFO, wTail) == 152);

// Byte offsets of the device state record (0x8000) that the updater's flows read.
constexpr size_t STATE_FLAGS_22 = 22; // 0x02: counter readable, 0x10: device data present
constexpr size_t STATE_FLAGS_23 = 23; // 0x08: counter readable, 0x20: boot images wanted
constexpr BYTE STATE22_COUNTER = 0x02;
constexpr BYTE STATE22_DEVICE_DATA = 0x10;
constexpr BYTE STATE23_COUNTER = 0x08;
constexpr BYTE STATE23_BOOT_IMAGES = 0x20;

// Fills the whole record from `n` payload bytes (missing bytes read as 0).
void DecodeDeviceInfo(const BYTE* p, size_t n, DEVICEINFO& rec);
// Fills the 40-byte record in the layout of `dwModelSN` (card models or the others).
void DecodeDeviceState(DWORD dwModelSN, const BYTE* p, size_t n, BYTE (&rec)[DEVICE_STATE_SIZE]);
// The counter of four bytes b0..b3 with the correction of the counter reply.
DWORD DecodeCounterBytes(const BYTE* p, size_t n);

} // namespace vumo::link
