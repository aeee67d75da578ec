// Result bytes and open codes of the printer link. The byte space is continued by the
// command protocol (0x20 exchange complete, 0x21.. failures); code compares these names.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vumo::link {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;

// --- One-byte transfer results -------------------------------------------------------
constexpr BYTE LINK_WRITE_OK = 0x10;      // write complete
constexpr BYTE LINK_W_NO_DATA = 0x13;     // WriteData: no data pointer
constexpr BYTE LINK_W_NOT_OPEN = 0x14;    // WriteData: no write handle / no socket
constexpr BYTE LINK_W_NOT_STARTED = 0x15; // write not started, or rejected by the device
constexpr BYTE LINK_W_INCOMPLETE = 0x16;  // write did not complete (time-out or error)
constexpr BYTE LINK_W_NOTHING = 0x17;     // nothing written after the retries
constexpr BYTE LINK_W_PARTIAL = 0x18;     // only part written
constexpr BYTE LINK_W_CRC = 0x19;         // write failed with a data (CRC) error
constexpr BYTE LINK_W_SOCKET = 0x1A;      // socket send failed

constexpr BYTE LINK_READ_OK = 0x20;       // read complete
constexpr BYTE LINK_R_NO_BUFFER = 0x23;   // ReadData: no buffer
constexpr BYTE LINK_R_NOT_OPEN = 0x24;    // ReadData: link not open for reading
constexpr BYTE LINK_R_NOT_STARTED = 0x25; // read not started (not "pending") but completed
constexpr BYTE LINK_R_INCOMPLETE = 0x26;  // read did not complete (time-out or error)
constexpr BYTE LINK_R_NOTHING = 0x27;     // nothing arrived / socket silent within the time-out
constexpr BYTE LINK_R_SHORT = 0x28;       // fewer bytes than asked for arrived
constexpr BYTE LINK_R_CRC = 0x29;         // read failed with a data (CRC) error
constexpr BYTE LINK_R_SOCKET = 0x2A;      // socket closed or failed during receive

constexpr BYTE LINK_NO_HANDLE = 0x42; // SingleRead/SingleWrite without a handle

// A write that ended with this result put no whole frame on the line: the printer cannot have
// received the request (nothing to write from, no handle or socket, the write never started or
// moved nothing). A time-out, a partial write or a failed send may have delivered it.
constexpr bool WriteCannotHaveArrived(BYTE byWrite)
{
    return byWrite == LINK_W_NO_DATA || byWrite == LINK_W_NOT_OPEN || byWrite == LINK_W_NOT_STARTED ||
        byWrite == LINK_W_NOTHING || byWrite == LINK_NO_HANDLE;
}

// --- Open and resolution codes (DWORD) -------------------------------------------------
constexpr DWORD OPEN_OK = 0;
constexpr DWORD OPEN_FAILED = 1;                    // some handle opened, or a search found nothing
constexpr DWORD OPEN_FAILED_NONE = 2;               // no handle opened / TCP error other than refused
constexpr DWORD OPEN_TCP_TIMEOUT = 10035;           // TCP connect did not finish (WSAEWOULDBLOCK)
constexpr DWORD OPEN_TCP_REFUSED = 10061;           // TCP connect refused (WSAECONNREFUSED)
constexpr DWORD OPEN_BAD_PARAM = 87;                // ERROR_INVALID_PARAMETER: name missing
constexpr DWORD OPEN_NO_PRINTER = 1801;             // ERROR_INVALID_PRINTER_NAME: PnPData key missing
constexpr DWORD OPEN_NO_DEVICE_ID = 1010;           // ERROR_BAD_DEVICE (empty DeviceInstanceId)
constexpr DWORD OPEN_NOT_IN_CATALOGUE = 0x11111111; // device path of an unknown VID/PID
constexpr DWORD OPEN_NOT_LINKED = 273;              // device interface not active (maintenance link)
constexpr DWORD SPOOLER_ERROR_BASE = 0x80070000;    // OR'd with the GetPrinterA error

// Maintenance link: enumeration flags above the low byte, models it knows, path list entries.
constexpr DWORD ENUM_BY_VIDPID = 0x100;       // select interfaces by the model's VID/PID
constexpr DWORD ENUM_BY_REGISTRY = 0x200;     // select by registry comparison (no caller uses it)
constexpr DWORD UPDATER_ENUM_FLAGS = 0x102;   // what the updater's operations pass
constexpr size_t DEVICE_PATH_ENTRY_MAX = 256; // 512 bytes of wide characters per path entry
constexpr DWORD ENUM_NOTHING_CHOSEN = 259;    // FindDevice: no interface at that index (ERROR_NO_MORE_ITEMS)

// GetSymbolicLink results besides 0 and 1.
constexpr DWORD SYMLINK_NO_CONTROL = 2; // an interface key opened, "Linked" not 1
constexpr DWORD SYMLINK_NO_MATCH = 4;   // linked, but the symbolic link did not match

// --- Log levels and hex-dump directions -------------------------------------------------
constexpr int LOG_SUMMARY = 1;
constexpr int LOG_FRAMES = 2;
constexpr int LOG_DEVICE_IO = 3;
constexpr int LOG_CHUNKS = 5;

constexpr int DUMP_OTHER = 0; // "--> "
constexpr int DUMP_OUT = 1;   // "OUT> "
constexpr int DUMP_IN = 2;    // "IN > "

// --- Defaults ---------------------------------------------------------------------------
constexpr DWORD DEFAULT_TIMEOUT_MS = 5000;
constexpr DWORD IP_TIMEOUT_MS = 10000;         // bare IP address
constexpr DWORD TCPIP_PORT_TIMEOUT_MS = 30000; // standard TCP/IP port, after the open
constexpr DWORD DEFAULT_MAX_TRANSFER = 0x40000;
constexpr int DEFAULT_TCP_PORT = 9100;
constexpr int ALT_TCP_PORT = 54321;
constexpr DWORD IP_ADDRESS_MODEL = 50; // model forced for a bare IP address

} // namespace vumo::link
