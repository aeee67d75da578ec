// Text ids of the updater's main dialog and worker (string resources of the same numbers,
// looked up in the translation table as TXT_<id>), and the fixed texts the dialog joins
// them with.
#pragma once
#include "link/link_result.h"

namespace vumo::fwupdater {

enum UpdaterText : unsigned {
    TXT_NO_SETTINGS = 1,
    TXT_NO_SETTINGS_2 = 2,
    TXT_NO_MAIN_IMAGE = 3,
    TXT_NO_MAIN_IMAGE_2 = 4,
    TXT_BAD_PACKAGE = 5,
    TXT_BAD_PACKAGE_2 = 6,
    TXT_NO_PRINTER = 9,
    TXT_NO_PRINTER_2 = 10,
    TXT_READY = 11,
    TXT_READY_2 = 12,
    TXT_RUNNING = 13,
    TXT_RUNNING_2 = 14,
    TXT_SUCCEEDED = 15,
    TXT_FAILED = 16,
    TXT_FAILED_2 = 17,
    TXT_SECONDARY = 18,
    TXT_SECONDARY_2 = 19,
    TXT_SECONDARY_DONE = 20,
    TXT_SECONDARY_FAILED = 21,
    TXT_SECONDARY_FAILED_2 = 22,
    TXT_SECONDARY_COUNTDOWN = 23,
    TXT_ABOUT_ENTRY = 101,
    TXT_DOWNGRADE = 102,
    TXT_CLOSING_1 = 103,
    TXT_CLOSING_2 = 104,
    TXT_CLOSING_5 = 105,
    TXT_CLOSING_3 = 106,
    TXT_CLOSING_4 = 107,
    TXT_CPU2 = 108,
    TXT_CPU2_2 = 109,
    TXT_REFUSED_IMAGE = 110,
    TXT_FAILED_SERVICE = 111,
    TXT_BOOT_SLOW_1 = 113,
    TXT_BOOT_SLOW_2 = 114,
    TXT_BOOT_SLOW_3 = 115,
    TXT_BOOT_SLOW_4 = 116,
    TXT_ENDED = 128,
    TXT_ENDED_2 = 129,
    TXT_WORKER_ONE = 130,
    TXT_WORKERS = 131,
    TXT_COUNTDOWN = 132,
    // Texts of this program beyond the numbered set above.
    TXT_CLOSE_REFUSED_MULTI = 300,
    TXT_WORKERS_FULL = 301,
    TXT_PROGRESS_LABEL = 302,
    TXT_OUTCOME_OK = 303,
    TXT_OUTCOME_FAILED = 304,
    TXT_BLOCK_REFUSED_ADVICE = 305,
    TXT_LOOKING = 306,
    TXT_OTHER_REGION = 307,
    TXT_WAITING_BACK = 308,
    TXT_OUTCOME_UP_TO_DATE = 309,
    TXT_OUTCOME_OTHER_MODEL = 310,
    TXT_OUTCOME_OTHER_REGION = 311,
    TXT_OUTCOME_NOT_ANSWERING = 312,
    TXT_OUTCOME_DOWNGRADE = 313,
};

inline constexpr wchar_t TEXT_KEY_PATTERN[] = L"TXT_%u";
inline constexpr wchar_t TEXT_LINE_BREAK[] = L"\r\n";
inline constexpr wchar_t TEXT_SEPARATOR[] = L" ";
inline constexpr wchar_t TEXT_BOOT_MODEL[] = L"Vumo printer with boot images"; // models 50, 66, 81, 83, 85
inline constexpr wchar_t TEXT_MULTI_CAPTION[] = L"Automatic";                  // button 1 in multi-printer mode
inline constexpr wchar_t TEXT_NORMAL_CAPTION[] = L"Update";
inline constexpr wchar_t TEXT_WORKER_COUNT[] = L"%d "; // followed by text 130 or 131
inline constexpr wchar_t TEXT_WARNING_LABEL[] = L"Do not switch off the printer!";
inline constexpr wchar_t TEXT_WARNING_FONT[] = L"Arial";
constexpr int WARNING_FONT_POINTS = 12;
inline constexpr wchar_t TEXT_CAPTION_ERROR[] = L"Firmware Updater - Error";
inline constexpr wchar_t TEXT_CAPTION_INFO[] = L"Firmware Updater - Finished";

// Early image of models 41 and 57 (beside the program) and the companion path it uses.
inline constexpr wchar_t EARLY_IMAGE_FILE[] = L"EarlyImage.bin";
inline constexpr wchar_t EARLY_PART1_PATTERN[] = L"%ls%lcEarlyPart1.bin";
constexpr double EARLY_IMAGE_VERSION_LIMIT = 2.0; // printers below this get the early image first
constexpr double FIRST_USE_VERSION = 1.5;         // model 67: from this version the mark restarts only

} // namespace vumo::fwupdater
