// Fuzz target of the decoders of the updater's maintenance replies: the device information
// record (0x0100), the device state record in both layouts (0x8000), the counter bytes
// (0x8005), the second version behind its marker (0x800E), the identification text (0x8008)
// and the device data check. The first byte chooses the model; every decoder sees the rest.
#include "fwupdater/model/device_replies.h"
#include "fwupdater/model/update_device.h"
#include "link/maint_records.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::link;
    using namespace vumo::fwupdater;
    const DWORD model = size ? data[0] % 92 : 0;
    const BYTE* p = size ? data + 1 : data;
    const size_t n = size ? size - 1 : 0;

    DEVICEINFO info;
    DecodeDeviceInfo(p, n, info);
    if (info.byLen1 > 63 || info.byLen2 > 23 || info.byLen3 > 26) std::abort();
    if (info.szText1[63] || info.szVersion[23] || info.szText3[26]) std::abort();

    BYTE state[DEVICE_STATE_SIZE];
    DecodeDeviceState(model, p, n, state);
    (void)DecodeCounterBytes(p, n);

    const std::string v2 = ExtractVersion2(p, n);
    if (v2.size() > VERSION2_REPLY_MAX) std::abort();
    const std::string id = PrinterIdText(p, n);
    if (id.size() > PRINTER_ID_MAX) std::abort();
    (void)DeviceDataCheckPasses(std::vector<BYTE>(p, p + n));
    return 0;
}
