// Window messages of the updater: results to the program that started it, and progress
// from the update workers to the main dialog.
#pragma once
#include <cstdint>

namespace vumo::fwupdater {

// To the caller's window (-W switch), sent synchronously; wParam a code, lParam a value.
constexpr uint32_t WM_UPDATER_RESULT = 0x5555;
constexpr uint32_t UR_DONE = 100;            // run over: 1 when the printer was found and compared
constexpr uint32_t UR_UPDATING = 101;        // silent mode: the download begins
constexpr uint32_t UR_FILE_VERSION = 102;    // packed version of the package
constexpr uint32_t UR_PRINTER_VERSION = 103; // packed version of the printer's firmware
constexpr uint32_t UR_OUTCOME = 110;         // outcome of a silent run (UO_*)

constexpr uint32_t UO_NOT_RUN = 0; // stopped before the version comparison
constexpr uint32_t UO_UP_TO_DATE = 1;
constexpr uint32_t UO_UPDATED = 11;
constexpr uint32_t UO_FAILED = 12;

// From the workers to the main dialog, sent synchronously; wParam the type.
constexpr uint32_t WM_UPDATER_PROGRESS = 0x5500;
constexpr uint32_t UP_COUNTDOWN = 1;    // seconds left, 0xFFFF at the end
constexpr uint32_t UP_DEVICE_ERROR = 2; // device error code
constexpr uint32_t UP_FINISHED = 3;
constexpr uint32_t UP_WORKER_START = 4;
constexpr uint32_t UP_WORKER_END = 5;
constexpr uint32_t UP_COUNTDOWN_END = 0xFFFF;

// Posted by the interactive update worker to the main dialog as its very last act: after it the
// worker touches neither the dialog nor the job.
constexpr uint32_t WM_UPDATER_WORKER_ENDED = 0x5501;
// Posted during a download: wParam the share (0..100) of the current file sent.
constexpr uint32_t WM_UPDATER_TRANSFER = 0x5502;
// Sent by a multi-printer worker: lParam points to its PrinterOutcome.
constexpr uint32_t WM_UPDATER_OUTCOME = 0x5503;
// Posted to the dialog by a worker that found a printer for a multi-printer worker: lParam an
// owned std::wstring with the device path (the worker table lives on the dialog's thread).
constexpr uint32_t WM_UPDATER_START_PRINTER = 0x5504;

} // namespace vumo::fwupdater
