// Fuzz target of the printer's replies as the command protocol reads them. The first byte
// picks the printer (a USB model with 64-byte frames, a newer USB model, an Spc model, a
// network printer on the WiFi channel) and the operation, the second the size of the pieces
// in which the rest arrives. Whatever arrives, each operation ends with its result byte or
// code, and a payload it reports lies inside its response buffer.
#include "link/kal_cmd.h"
#include "tests/support/link_transcript.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace vumo;
using namespace vumo::link;

constexpr char kPath[] = "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr DWORD kModels[] = {10, 35, 71, 68};

void CheckPayload(const CKalCmd& kal)
{
    const BYTE* p = nullptr;
    DWORD n = 0;
    kal.GetResponseData(&p, &n);
    if ((p == nullptr) != (n == 0)) std::abort();
    volatile BYTE sum = 0;
    for (DWORD i = 0; i < n; ++i) sum = BYTE(sum + p[i]); // ASan checks every byte is inside
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t select = data[0];
    const size_t piece = size_t(data[1] & 0x3F) + 1;
    data += 2;
    size -= 2;

    const DWORD model = kModels[select & 3];
    const bool network = model == 68;
    test::LinkScript script;
    test::FakeClock clock;
    test::MutexLog mutexes;
    auto services = test::ScriptedServices(script, clock, &mutexes);
    for (size_t off = 0; off < size; off += piece)
        script.Reply(test::Bytes(data + off, data + std::min(size, off + piece)));

    CUsbLink link(nullptr, nullptr, network ? "" : kPath, services);
    if ((network ? link.OpenPrinterLink("192.168.0.20") : link.OpenUsb()) != OPEN_OK) return 0;
    link.m_dwModelSN = model;
    CKalCmd kal(&link);
    kal.m_bAlign64 = model < 19;
    if (network) kal.SwitchToWifi();

    DWORD st = 0;
    switch ((select >> 2) % 6) {
    case 0: kal.CheckDeviceStatus(st, false, true, true, false, true, false, true); break;
    case 1: kal.CheckDeviceAlert(0x0405, st, false, true, true, false); break;
    case 2: {
        char version[32];
        kal.GetFirmwareVersion(version, sizeof version);
        if (std::memchr(version, 0, sizeof version) == nullptr) std::abort();
        break;
    }
    case 3: {
        BYTE first = 0;
        kal.QueryJobQueuedActive(1, &first, true);
        break;
    }
    case 4:
        if (model == 71)
            kal.CheckDeviceStatusSpc(st, false, true);
        else
            kal.WaitBusy(250, true, true);
        break;
    default:
        if (model == 71)
            kal.IsBusySpc(false);
        else
            kal.DoCommand0(0x0400, true);
        break;
    }
    CheckPayload(kal);
    return 0;
}
