// Fuzz target: WM_DEVICECHANGE broadcasts as the updater's dialog reads them.
#include "fwupdater/model/device_broadcast.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vumo::fwupdater::ParseDeviceBroadcast(data, size, 4);
    vumo::fwupdater::ParseDeviceBroadcast(data, size, 8);
    return 0;
}
