// The private message the driver side sends the status dialog, and its operations (wParam).
#pragma once
#include <cstdint>

namespace vumo::statusmon {

// Numbers shared by the sender and the receiver of one window message: the message id picks it
// out, wParam picks the operation, and the activity codes detail a status report. 0x5555 lies
// within 0x0400 to 0x7FFF, the range Windows leaves to private window messages, so it cannot
// collide with a system message.
inline constexpr unsigned WM_VUMO_PRINTER = 0x5555;

// Both ends must agree on these values, so renumbering one breaks a peer built with the old
// number.
inline constexpr uint32_t MSG_SET_SPL_JOB_ID = 1;
inline constexpr uint32_t MSG_PRINT_ONE_PAGE = 3;
inline constexpr uint32_t MSG_PRINT_ONE_COPY = 4;
inline constexpr uint32_t MSG_RESTART_PAGE = 5;
inline constexpr uint32_t MSG_JOB_FINISHED = 6;
inline constexpr uint32_t MSG_DEVICE_STATUS = 7;
inline constexpr uint32_t MSG_TEMPERATURE = 8;
inline constexpr uint32_t MSG_CLOSE_TEMP_DLG = 9;
inline constexpr uint32_t MSG_HIDE_WINDOW = 12;
inline constexpr uint32_t MSG_RELINK_USB = 20;
inline constexpr uint32_t MSG_ADD_1_PAGE = 22;
inline constexpr uint32_t MSG_RIBBON_COUNT = 23;
inline constexpr uint32_t MSG_HIDE_WINDOW2 = 26;
inline constexpr uint32_t MSG_SET_FW_JOB_ID = 30;
inline constexpr uint32_t MSG_SHOW_ERROR_DLG = 1000;
inline constexpr uint32_t MSG_SHOW_CLEAN_DLG = 1001;
inline constexpr uint32_t MSG_SHOW_TEMP_DLG = 1002;
inline constexpr uint32_t MSG_SHOW_TEMP_DLG2 = 1003;
inline constexpr uint32_t MSG_SHOW_ERROR_DLG2 = 1006;
inline constexpr uint32_t MSG_SHOW_ERROR_DLG_RELINK = 1100;

// Printer activity codes of MSG_DEVICE_STATUS.
inline constexpr int64_t ACT_LOADING_PAPER = 1;
// Compare codes 1 to 6 for equality, not as bit flags: 3 equals 1 | 2, so a mask test for printing
// would also match the overcoat code.
inline constexpr int64_t ACT_PRINTING = 2;
inline constexpr int64_t ACT_PRINTING_OVERCOAT = 3;
inline constexpr int64_t ACT_PAUSED = 4;
inline constexpr int64_t ACT_PROCESSING_DATA = 5;
inline constexpr int64_t ACT_SENDING_DATA = 6;
// Distinct from ACT_PRINTING: an equality test for 2 does not catch 0x400 (1024).
inline constexpr int64_t ACT_PRINTING_ALT = 0x400;
inline constexpr int64_t ACT_RIBBON_OUT = 0x2000000;

} // namespace vumo::statusmon
