// The device's settings: the printer-data record (registry or defaults), the default
// DEVMODE with its private part, and the merge of an application's settings into it.
#pragma once
#include "rasterdrv/model/records.h"
#include <cstddef>
#include <cstdint>
#include <span>

namespace vumo::rasterdrv {

// What the defaults of the printer-data record depend on.
struct PrinterDataInputs {
    bool bHasFreeMem = false;
    uint32_t dwFreeMemKb = 0; // "FreeMem"
    uint32_t dwPrinterHT = 0; // "PrinterHT", 0 when missing
    int nCountryCode = 1;     // the user's ICOUNTRY
    unsigned uAnsiCodePage = 1252;
};

PrinterData DefaultPrinterData(const PrinterDataInputs& in);

// A "PrinterData" record as read from the registry: shorter records are zero-extended to
// 104 bytes, empty ones and those above kPrinterDataMaxBytes are refused (false: use the
// defaults). Only the first 104 bytes are kept.
bool AcceptPrinterData(std::span<const uint8_t> bytes, PrinterData& out);

// Little-endian access to the private part.
uint16_t PrvWord(const DriverSettings& s, uint32_t off);
void SetPrvWord(DriverSettings& s, uint32_t off, uint16_t v);

// The defaults: device name cut to 31 characters, form 0, private part with the language
// field 1 for a Chinese, Japanese or Korean user interface and 3 otherwise.
DriverSettings DefaultSettings(const char16_t* pwszDeviceName, bool bCjkUi);

// Merges an application's settings record (`app` holds its public part followed by its
// private part, dmSize + dmDriverExtra bytes, or fewer when that is all there is) into
// `settings`, which holds the defaults. An empty span (no record at all) keeps the defaults.
// Returns false for a record the device does not accept, also for one whose dmSize does not
// cover the header up to dmFields; nothing is read outside `app`.
bool MergeSettings(std::span<const uint8_t> app, DriverSettings& settings);

// Media index of the page size table for the settings' media code.
uint32_t MediaIndex(const DriverSettings& s);

} // namespace vumo::rasterdrv
