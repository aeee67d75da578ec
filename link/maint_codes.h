// Named constants of the maintenance commands the firmware updater sends (the engine's
// additions to the command protocol), their record sizes and the model lists the
// maintenance engine decides by.
#pragma once
#include "link/cmd_codes.h"
#include "link/model_catalogue.h"

#include <array>

namespace vumo::link {

// --- Commands -------------------------------------------------------------------------------
constexpr WORD CMD_DEVICE_STATE = 0x8000;   // 40-byte device state record
constexpr WORD CMD_DEVICE_8001 = 0x8001;    // two bytes into an 8-byte record
constexpr WORD CMD_PRINT_COUNTER = 0x8005;  // DoCommand1 with 1: four counter bytes
constexpr WORD CMD_PRINTER_ID = 0x8008;     // identification text
constexpr WORD CMD_CPU2_VERSION = 0x800B;   // second processor's version text
constexpr WORD CMD_VERSION2 = 0x800E;       // text carrying a second version after a marker
constexpr WORD CMD_OLD_DATA = 0x8301;       // older download: one data block (flag 0x40)
constexpr WORD CMD_TARGET_PREPARE = 0x8305; // newer download: three parameter bytes
constexpr WORD CMD_TARGET_SELECT = 0x8306;  // newer download: target 0..6
constexpr WORD CMD_TARGET_END = 0x8307;     // newer download: end of the current target
constexpr WORD CMD_NEW_DATA = 0x8308;       // newer download: one data block
constexpr WORD CMD_DATA_830B = 0x830B;
constexpr WORD CMD_DATA_830C = 0x830C;
constexpr WORD CMD_OLD_ANNOUNCE = 0x8400;      // older download: announce, one variant byte
constexpr WORD CMD_OLD_END = 0x8401;           // older download: end
constexpr WORD CMD_PARAM_READ = 0x8405;        // read parameter byte (8-bit address)
constexpr WORD CMD_PARAM_WRITE = 0x8407;       // write parameter byte (8-bit address, value)
constexpr WORD CMD_PARAM_READ16 = 0x8408;      // read parameter byte (16-bit address)
constexpr WORD CMD_PARAM_WRITE16 = 0x8409;     // write parameter byte (16-bit address, value)
constexpr WORD CMD_DEVICE_DATA_KIND = 0x8702;  // byte 3 of the reply names the data block
constexpr WORD CMD_DEVICE_DATA_PIECE = 0xE028; // next piece of the device data block
constexpr WORD CMD_RESTART_E032 = 0xE032;      // restart (models 70, 74, 76, 82)

// --- Records and limits -----------------------------------------------------------------------
constexpr DWORD DEVICE_INFO_SIZE = 160; // record of 0x0100
constexpr DWORD DEVICE_STATE_SIZE = 40; // record of 0x8000
constexpr DWORD DEVICE_8001_SIZE = 8;
// The 0x8000 payload up to the last byte its layout reads unconditionally: byte 12 on the card
// models, byte 21 on the others (bytes after those are read only when they came).
constexpr DWORD DEVICE_STATE_MIN_CARD = 13;
constexpr DWORD DEVICE_STATE_MIN_OTHER = 22;
constexpr DWORD PRINT_COUNTER_SIZE = 4;       // the 0x8005 payload: b0..b3
constexpr DWORD DATA_BLOCK_MAX = 0xFFFC;      // longest data block of DoCommandData
constexpr DWORD TWO_PHASE_PAUSE_MS = 10;      // between the header's answer and the data
constexpr DWORD DATA_ANSWER_PAUSE_MS = 200;   // before the data's answer
constexpr DWORD RESTART_PAUSE_MS = 500;       // after 0x0301
constexpr DWORD RESTART_SLOW_EXTRA_MS = 4500; // after 0x0301 on the slow-restart models

// --- Model lists of the maintenance engine -----------------------------------------------------
// Card printers as the updater knows them: the status monitor's group and models 83 and 85.
inline constexpr std::array<DWORD, 21> kUpdaterCardModels{20, 21, 37, 38, 42, 43, 44, 45, 46, 50, 55,
                                                          59, 60, 61, 62, 66, 79, 80, 81, 83, 85};
// 0x0301 is followed by 4.5 s more on these models.
inline constexpr std::array<DWORD, 14> kUpdaterSlowRestartModels{49, 50, 52, 53, 55, 66, 67,
                                                                 68, 75, 79, 80, 81, 83, 85};
// Alerts 0x0500FE and 0x0501FE are not errors on these models.
inline constexpr std::array<DWORD, 8> kUpdaterIgnore05FEModels{50, 55, 66, 79, 80, 81, 83, 85};
// Alert records carry the error number as hexadecimal text on these models.
inline constexpr std::array<DWORD, 19> kUpdaterHexNumberModels{49, 50, 52, 53, 55, 66, 67, 68, 69, 75,
                                                               77, 78, 79, 80, 81, 83, 85, 86, 89};
// Models whose data blocks go out in two phases (header, answer, then the data).
constexpr bool IsTwoPhaseModel(DWORD m)
{
    return m == 35 || m == 36 || (m >= 47 && m <= 56) || m == 63 || m == 64 || m >= 66;
}
constexpr bool IsTwoPhaseCommand(WORD c)
{
    return c == CMD_NEW_DATA || c == CMD_DATA_830B || c == CMD_DATA_830C || c == CMD_DATA_E001 || c == CMD_DATA_E002;
}
// Models whose print counter is stored as read (all others: divided by 4).
constexpr bool IsCounterAsReadModel(DWORD m)
{
    return m == 20 || m == 21 || (m >= 35 && m <= 38) || (m >= 42 && m <= 56) || (m >= 59 && m <= 64) ||
        (m >= 66 && m <= 68) || m == 75 || (m >= 79 && m <= 81) || m == 83 || m == 85;
}
constexpr bool IsUpdaterCardModel(DWORD m)
{
    return IsModelIn(kUpdaterCardModels, m);
}

} // namespace vumo::link
