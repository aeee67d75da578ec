// What the watch says about one printer, for every front end that reports it (the watch's
// JSON lines and metrics, and any server or publisher built on the watcher): the printer's
// stable identity, its state word and its JSON object.
#pragma once
#include "tools/vumoctl/json_text.h"
#include "tools/vumoctl/printer_watch.h"

#include <string>

namespace vumoctl::watch {

// The printer's identity, the same from run to run and across re-plugging: a network
// printer's "HOST:PORT"; a USB printer's "usb:" + the serial number it reports, else
// "usb-port:" + its port path on the bus ("usb-port:1-1.2"), else "usb-file:" + its device
// file. Used as the metrics' `printer` label and as a key by other front ends.
std::string PrinterId(const Target& target);

// The state word of a row: "unknown" until a reading has arrived, then the reading's
// (StateName).
const char* StateWord(const Row& row);

// What makes a new JSON line (and a new event) of a printer: a change of its state word, its
// code, the device file or address, the firmware version, or of another program holding it.
std::string ChangeKey(const Row& row);

// One printer as the watch prints it (one object per line), fields in this order:
//   time      `now`, the UTC time of the report ("2026-12-15T19:40:03Z")
//   printer   the row number (1-based, stable while the watch runs)
//   id        PrinterId
//   kind      "usb" or "network"
//   target    the device file or HOST:PORT
//   model, modelName, modelText   the catalogue row, its short name and its text
//   firmware  the version text, null when not read
//   state     StateWord
//   since     UTC time the state began, null while unknown
//   code      "0x%08X" error code of a printer in error, else null
//   headline, advice   the catalogue's texts of that code ("" when none)
//   reasons   the printing system's keywords (StateReasons; ["none"] when there is none)
//   failure   of a gone printer: {"reason": FailureReason, "source": FailureSourceName,
//             "code": the raw number}; else null
//   inUse     true when another program holds the printer (state busy, nothing read)
//   ribbon    the ribbon panel letter, counter, jobs: null when not read
Json PrinterJson(const Row& row, const std::string& now);

// A printer found (vumoctl list): kind, target, id, model, modelName, modelText, and for USB
// serial and usbPort (null when the system has none).
Json TargetJson(const Target& target);

} // namespace vumoctl::watch
