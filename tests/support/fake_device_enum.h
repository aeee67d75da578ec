// A device-interface enumeration for tests: a list of printers (instance id, path, active)
// that the test edits, with an optional failure of the whole query and skipped indices.
#pragma once
#include "platform/device_enum.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vumo::test {

class FakeDeviceEnum final : public platform::IDeviceEnum {
public:
    std::vector<platform::DeviceInterfaceSlot> interfaces;
    uint32_t failWith = 0; // non-zero: the whole query fails with this error
    std::vector<uint32_t> flagsSeen;

    // Adds an active USB printer with the given VID/PID; its path carries them as Windows does.
    FakeDeviceEnum& Add(uint16_t vid, uint16_t pid, const std::string& serial, bool active = true)
    {
        char id[96], path[160];
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\%s", vid, pid, serial.c_str());
        std::snprintf(path, sizeof path, "\\\\?\\usb#vid_%04x&pid_%04x#%s#%s", vid, pid, serial.c_str(),
                      platform::kUsbPrinterInterfaceClass);
        platform::DeviceInterfaceSlot s;
        s.listed = true;
        s.instanceId = id;
        s.path = path;
        s.active = active;
        interfaces.push_back(s);
        return *this;
    }
    // An index the system fails to describe.
    FakeDeviceEnum& AddBroken()
    {
        interfaces.push_back({});
        return *this;
    }

    uint32_t ListPrinterInterfaces(uint32_t flags, uint32_t maxCount,
                                   std::vector<platform::DeviceInterfaceSlot>& slots) override
    {
        flagsSeen.push_back(flags);
        slots.clear();
        if (failWith) return failWith;
        for (size_t i = 0; i < interfaces.size() && i < maxCount; ++i) slots.push_back(interfaces[i]);
        return 0;
    }
};

} // namespace vumo::test
