// Error codes that the catalogue's lookups and presentation rules name one by one.
#pragma once
#include <cstdint>

namespace vumo::errors {

inline constexpr uint32_t kErrOffline = 0x00000080u;         // "Printer is off-line!!"
inline constexpr uint32_t kErrPaperOut = 0x00008000u;        // paper out or feeding error
inline constexpr uint32_t kErrTrayMismatch1x1 = 0x00008014u; // sticker 1x1 tray expected
inline constexpr uint32_t kErrJam = 0x00030000u;             // jam in the paper or card path
inline constexpr uint32_t kErrJamNoResponse = 0x0003000Fu;   // jam, printer does not answer
inline constexpr uint32_t kErrBufferUnderRun = 0x000300FEu;
inline constexpr uint32_t kErrJamPath02 = 0x00030200u;
inline constexpr uint32_t kErrJamPath04 = 0x00030400u;
inline constexpr uint32_t kErrPlatenCam = 0x00030601u;       // cam error with a user procedure
inline constexpr uint32_t kErrRibbonOut = 0x00080103u;       // "Out of ribbon!"
inline constexpr uint32_t kErrRibbonPrintFail = 0x00080105u; // "Printing fails!!"
inline constexpr uint32_t kErrSystemResource = 0x11000008u;  // its advice is never shown
// Models with their own rows set this bit on a few codes.
inline constexpr uint32_t kErrOwnRowBit = 0x10000000u;

} // namespace vumo::errors
