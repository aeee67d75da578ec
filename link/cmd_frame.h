// Frames of the printer command protocol, free of any link: standard and Spc request frames,
// response lengths, the firmware-version strings and region suffixes, the alert text number,
// the status pre-checks and the WiFi envelope with its items.
#pragma once
#include "link/cmd_codes.h"
#include "platform/clock.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vumo::link {

// Standard request frame: A5, length (bytes after the length field), flags, command, params.
std::vector<BYTE> BuildStdFrame(WORD wCmd, BYTE byFlags, const BYTE* pParams, size_t nParams);

// The frame DoCommand0 sends: without parameters, except 0x040C with its one 0 byte.
std::vector<BYTE> BuildCommand0Frame(WORD wCmd, bool bResponse);

// Frames longer than 0 are padded to the next multiple of 64 when alignment is on.
constexpr DWORD Align64(DWORD dwLen)
{
    return (dwLen + 63u) / 64u * 64u;
}

// Commands whose data goes out in a write of its own after the header (unaligned links).
bool IsDataCarryingCommand(WORD wCmd);

// Payload length announced by a standard response header, as a 16-bit value
// (a length below 3 wraps around, which the reader then reports as a short response).
WORD StdPayloadLength(const BYTE* pHeader);

// Whether a standard reply's payload can be the whole reply to the command that asked for it:
// it holds what the command fixes and what its own fields announce. A status reply (0x0400)
// holds the three status bytes; an alert record (0x0403 to 0x040A) its five bytes up to its
// length byte and the detail that byte announces (a panel letter, a text, an error number),
// whether or not byte 0 says "no alert"; the job queue (0x0503) its count and that many entries
// of four bytes; the region (0x8009) its byte 2; the printer information (0x0100) both strings
// from byte 33 whole; the device state record (0x8000) every byte its layout for the model reads
// unconditionally (13 on the card models, 22 on the others); the print counter (0x8005) its four
// bytes. An empty alert payload fits (the alert check reports it as a missing payload, never as
// "no alert"). Every other command fixes no length (true).
bool StdReplyLengthFits(WORD wCmd, const BYTE* pPayload, size_t nPayload, DWORD dwModelSN);

// A reply that still cannot be whole after the re-asks is handed on only for the status query,
// whose check reports the missing status bytes itself (0x22); for any other command the
// exchange fails short.
constexpr bool ShortReplyIsHandedOn(WORD wCmd)
{
    return wCmd == RDS_RSS;
}

// Spc response length R (header included) and the second block E of 0x4005, per model.
DWORD SpcResponseLength(DWORD dwModelSN, WORD wCmd);
DWORD SpcSecondBlockLength(DWORD dwModelSN, WORD wCmd);

// The Spc frame for a model, with the model-71 rules: command 4 with its length field forced
// to 2 (6 bytes), and command 0x4011 carrying the local time as 7 bytes.
std::vector<BYTE> BuildSpcFrame(DWORD dwModelSN, WORD wCmd, const BYTE* pData, WORD wLen,
                                const platform::WallTime& now);

// Firmware version: the second of the length-prefixed strings from payload byte 33.
// false when the payload is too short to hold it.
bool ExtractVersionString(const BYTE* pPayload, size_t nPayload, std::string& version);

// Whether a model's firmware version carries a region suffix, and the suffix for region R
// ("" when the value is not listed).
bool HasRegionSuffix(DWORD dwModelSN);
const char* RegionSuffix(DWORD dwModelSN, BYTE byRegion);

// Reads hexadecimal text as bytes: pairs of digits (either case); spaces, '-' and ':' are
// skipped; reading stops at the first other character or when `maxOut` bytes are full.
// Returns the number of whole bytes read.
size_t ParseHexText(const BYTE* pText, size_t nText, BYTE* pOut, size_t maxOut);

// The three pre-checks of the status check: false when any of them sends the check home.
bool StatusPreChecksPass(const BYTE s[3], bool bCheckState08, bool bCheckAlert040A);

// Whether the status bytes let a busy wait stop (not busy, or an error with bStopOnError).
bool BusyWaitDone(const BYTE s[3], bool bStopOnError, bool bStrictMask);

// --- WiFi command channel -----------------------------------------------------------------
struct WifiItem {
    BYTE byType = 0;
    WORD wId = 0;
    std::vector<BYTE> data;
};

// Request envelope: 00 09 80 00, command, items (type, id, length, data), FF, then data.
std::vector<BYTE> BuildWifiEnvelope(WORD wCmd, const std::vector<WifiItem>& items, const BYTE* pData, size_t nData);

// Bytes that follow the type byte of a response item, including id, length and the next
// type byte; 0 for the types 7 and 8, whose length follows in the item; -1 for an unknown type.
int WifiItemSize(BYTE byType);

// Walks the items of a response from byte 6 (type, id, length L, L data bytes, next type)
// until 0xFF or the end of the received bytes. Calls `visit` for each item that lies whole
// inside the buffer; false from `visit` stops the walk.
void WalkWifiItems(const BYTE* pRsp, size_t nRsp,
                   const std::function<bool(WORD wId, const BYTE* pData, BYTE byLen)>& visit);

} // namespace vumo::link
