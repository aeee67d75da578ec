// Fuzz target of the settings merge: any bytes as an application's settings record (and as a
// "PrinterData" value). The merged settings must always be a record the device can use.
#include "rasterdrv/model/device.h"
#include "rasterdrv/model/settings.h"
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace vumo::rasterdrv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that any read past the record is seen by the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    DriverSettings s = DefaultSettings(u"Vumo", size % 2 == 0);
    const bool ok = MergeSettings({copy.get(), size}, s);
    const DevModeW& dm = s.dm;
    if (dm.dmSize != 220 || dm.dmDriverExtra != 192 || dm.dmSpecVersion != 0x401) std::abort();
    if (dm.dmDeviceName[31] != 0 || dm.dmFormName[31] != 0) std::abort();
    if (ok) {
        if (dm.dmCopies < 1 || dm.dmCopies > 99 || dm.dmScale < 1 || dm.dmScale > 1000) std::abort();
        if (dm.dmOrientation != 1 && dm.dmOrientation != 2) std::abort();
        if (s.priv[178] != 40 || s.priv[83] != 0 || s.priv[123] != 0 || s.priv[171] != 0) std::abort();
    }
    const PageDots page = SurfaceSize(s);
    if (page.cx * page.cy != 1212 * 1818) std::abort();
    const DeviceCaps caps = MakeDeviceCaps(s);
    if (caps.ulLogPixelsX <= 0) std::abort();

    PrinterData pd{};
    if (AcceptPrinterData({copy.get(), size}, pd) != (size > 0 && size <= kPrinterDataMaxBytes)) std::abort();
    return 0;
}
