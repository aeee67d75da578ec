// Device-interface enumeration on Linux: the usbmisc printers of sysfs (lpN) with the
// vendor and product ids of their USB device; each is reached as /dev/usb/lpN.
#include "platform/device_enum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>

namespace vumo::platform {
namespace {

// Finds USB printers by scanning a sysfs class directory for lpN entries and reading each one's
// vendor and product ids from small hex text files. The entries are gathered and the directory
// closed first, then sorted by number, and only then turned into slots. The object keeps no state:
// each call reads the environment and scans again, so the result follows printers as they come and
// go.
bool ReadHex16(const std::string& file, unsigned& value)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.empty() || text.size() > 4) return false;
    char* end = nullptr;
    value = unsigned(std::strtoul(text.c_str(), &end, 16));
    return end && *end == '\0';
}

// The first line of a sysfs attribute without its line end ("" when there is none).
std::string ReadLine(const std::string& file)
{
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The last component of the path `link` resolves to: the sysfs name of a USB device is its
// port path on the bus.
std::string DeviceName(const std::string& link)
{
    char* real = realpath(link.c_str(), nullptr);
    if (!real) return "";
    std::string path = real;
    std::free(real);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class PosixDeviceEnum final : public IDeviceEnum {
public:
    uint32_t ListPrinterInterfaces(uint32_t, uint32_t maxCount, std::vector<DeviceInterfaceSlot>& slots) override
    {
        slots.clear();
        const char* root = std::getenv("VUMO_SYSFS_ROOT");
        const std::string base = std::string(root && *root ? root : "/sys") + "/class/usbmisc";
        const char* devRoot = std::getenv("VUMO_USB_DEV_DIR");
        const std::string devDir = devRoot && *devRoot ? devRoot : "/dev/usb";
        DIR* dir = opendir(base.c_str());
        if (!dir) return errno == ENOENT ? 0 : uint32_t(errno); // no printer class: no printers
        std::vector<std::pair<long, std::string>> names;
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n.size() < 3 || n.compare(0, 2, "lp") != 0) continue;
            char* end = nullptr;
            const long num = std::strtol(n.c_str() + 2, &end, 10);
            if (!end || *end) continue;
            names.push_back({num, n});
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const auto& [num, name] : names) {
            if (slots.size() >= maxCount) break;
            DeviceInterfaceSlot slot;
            unsigned vid = 0, pid = 0;
            const std::string dev = base + "/" + name + "/device/../";
            if (ReadHex16(dev + "idVendor", vid) && ReadHex16(dev + "idProduct", pid)) {
                char id[64];
                std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\%s", vid, pid, name.c_str());
                slot.listed = true;
                slot.instanceId = id;
                slot.path = devDir + "/" + name;
                slot.active = true;
                slot.serial = ReadLine(dev + "serial");
                slot.portPath = DeviceName(base + "/" + name + "/device/..");
            }
            slots.push_back(std::move(slot));
        }
        return 0;
    }
};

} // namespace

IDeviceEnum& SystemDeviceEnum()
{
    static PosixDeviceEnum e;
    return e;
}

} // namespace vumo::platform
