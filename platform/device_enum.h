// Device-interface enumeration: the printers attached through the USB printer class, as the
// system lists them, so that the maintenance link can count the printers of one model and
// open the n-th of them.
//
// win32: SetupDiGetClassDevsW on the USB printer interface class, SetupDiEnumDeviceInterfaces
//        and SetupDiEnumDeviceInfo with the same index, SetupDiGetDeviceInstanceIdW and
//        SetupDiGetDeviceInterfaceDetailW.
// posix: sysfs, <root>/class/usbmisc/lpN with the idVendor/idProduct (and serial) of its USB device
//        (root $VUMO_SYSFS_ROOT or /sys); the device path is /dev/usb/lpN (the folder
//        $VUMO_USB_DEV_DIR instead when set, where tests put their simulated printers).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::platform {

// The USB printer device-interface class.
inline constexpr char kUsbPrinterInterfaceClass[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// SetupDiGetClassDevs flags that callers may pass (the backend always adds DIGCF_DEVICEINTERFACE).
constexpr uint32_t ENUM_PRESENT = 0x02;          // DIGCF_PRESENT
constexpr uint32_t ENUM_DEVICE_INTERFACE = 0x10; // DIGCF_DEVICEINTERFACE

// Interface indices looked at, at most.
constexpr uint32_t ENUM_MAX_INTERFACES = 100;

// One interface index of the enumeration.
struct DeviceInterfaceSlot {
    // false: the system failed to describe this index (any error other than the end of the
    // list); the index is skipped, the walk goes on. The other fields are then empty.
    bool listed = false;
    std::string instanceId; // device instance id, e.g. USB\VID_0D16&PID_000A\SIM1 (UTF-8)
    std::string path;       // device path to open (UTF-8; wide on Windows)
    bool active = false;    // the interface is active (SPINT_ACTIVE)
    // posix: the USB device's serial number (sysfs "serial", "" when it reports none) and its
    // port path on the bus (the sysfs name of the USB device, "1-1.2"). win32: empty.
    std::string serial;
    std::string portPath;
    uint32_t detailError = 0; // the path query failed with this native error (path empty)
};

class IDeviceEnum {
public:
    virtual ~IDeviceEnum() = default;

    // Walks the interfaces of the USB printer class in the system's order, from index 0 up to
    // `maxCount` - 1, and stops early at the end of the list. `flags` is the low byte of the
    // caller's enumeration flags (ENUM_PRESENT or 0). Blocks only for the system query.
    // Returns 0 with one slot per index looked at (skipped indices included, so positions are
    // indices), or the native error (GetLastError / errno) when the list cannot be opened at
    // all, with `slots` empty.
    virtual uint32_t ListPrinterInterfaces(uint32_t flags, uint32_t maxCount,
                                           std::vector<DeviceInterfaceSlot>& slots) = 0;
};

// The backend's enumeration; one instance per process, usable from any thread.
IDeviceEnum& SystemDeviceEnum();

} // namespace vumo::platform
