// How the watch looks at a printer without acting on it. The status check of the error
// flows tells the printer to carry on (command 0x0301) after some alerts; the watch reads
// the same status bytes and alerts, turns them into the same error state, and never sends a
// command with an effect: its device files and sockets refuse any frame that carries one.
#pragma once
#include "link/kal_cmd.h"
#include "platform/device_file.h"
#include "platform/tcp_socket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vumoctl {

// True when the bytes about to be written hold a standard frame (also inside a WiFi
// envelope) whose command has an effect (IsEffectCommand).
bool CarriesEffectFrame(const uint8_t* data, size_t len);

// Writes refused by the look-only device files and sockets of this process so far.
unsigned long RefusedEffectFrames();

// A device file / socket that keeps the error of its open / connect in `openError` (0 when it
// succeeded), asks `beforeWrite` (when given) before each write, refusing the write when it
// answers false, and, with `refuseEffects`, refuses every write carrying an effect frame. A
// refused write fails as not started: nothing reaches the printer.
std::unique_ptr<vumo::platform::IDeviceFile> RecordingDeviceFile(std::unique_ptr<vumo::platform::IDeviceFile> inner,
                                                                 uint32_t& openError, bool refuseEffects,
                                                                 std::function<bool()> beforeWrite = {});
std::unique_ptr<vumo::platform::ITcpSocket> RecordingSocket(std::unique_ptr<vumo::platform::ITcpSocket> inner,
                                                            uint32_t& connectError, bool refuseEffects,
                                                            std::function<bool()> beforeWrite = {});

} // namespace vumoctl

namespace vumoctl::watch {

using vumo::link::BYTE;
using vumo::link::DWORD;
using vumoctl::CarriesEffectFrame;
using vumoctl::RefusedEffectFrames;

// What one look at the status found.
struct StatusLook {
    BYTE result = vumo::link::KAL_OK; // the first failed exchange's byte, else KAL_OK
    bool busy = false;                // status bits S0 & 0x81 (Spc: IsBusySpc)
    bool error = false;               // an error the status check would report ...
    DWORD errState = 0;               // ... with this dwErrState
};

// Reads the printer's status as the recovery flow's status check does (ribbon alert and state
// 0x08 checked, minor alerts reported; no busy wait, no relink): the status bytes (0x0400),
// then the alert they point at; the Spc status of models 39 and 71; the WiFi channel's status
// word. Sends reading commands only. The ribbon information's 0x080007 is no error.
StatusLook LookAtStatus(vumo::link::CKalCmd& kal);

// A device file / socket that refuses every write carrying an effect frame (the write fails
// as not started; nothing reaches the printer). The look-only ones of the watch.
inline std::unique_ptr<vumo::platform::IDeviceFile>
LookOnlyDeviceFile(std::unique_ptr<vumo::platform::IDeviceFile> inner, uint32_t& openError,
                   std::function<bool()> beforeWrite = {})
{
    return RecordingDeviceFile(std::move(inner), openError, true, std::move(beforeWrite));
}
inline std::unique_ptr<vumo::platform::ITcpSocket> LookOnlySocket(std::unique_ptr<vumo::platform::ITcpSocket> inner,
                                                                  uint32_t& connectError,
                                                                  std::function<bool()> beforeWrite = {})
{
    return RecordingSocket(std::move(inner), connectError, true, std::move(beforeWrite));
}

} // namespace vumoctl::watch
