// Device-interface enumeration on Windows: SetupDi over the USB printer interface class.
#include "platform/device_enum.h"
#include "platform/wide_text.h"

#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <vector>

namespace vumo::platform {

// The sizes the system checks in cbSize differ between the 32-bit program that ships and the
// 64-bit build that runs the tests; a wrong cbSize makes every call fail with
// ERROR_INVALID_USER_BUFFER, so both layouts are pinned here.
#if defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(SP_DEVINFO_DATA) == 28);
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6);
#endif
static_assert(offsetof(SP_DEVICE_INTERFACE_DATA, Flags) == 20);
static_assert(sizeof(GUID) == 16);

namespace {

// {28d78fad-5a12-11d1-ae5b-0000f803a8c2}
constexpr GUID kUsbPrinterGuid = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
constexpr DWORD kInstanceIdChars = 260;
constexpr DWORD kDetailExtraBytes = 512;

class Win32DeviceEnum final : public IDeviceEnum {
public:
    uint32_t ListPrinterInterfaces(uint32_t flags, uint32_t maxCount, std::vector<DeviceInterfaceSlot>& slots) override
    {
        slots.clear();
        HDEVINFO set = SetupDiGetClassDevsW(&kUsbPrinterGuid, nullptr, nullptr, (flags & 0xFF) | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) return GetLastError();
        for (DWORD i = 0; i < maxCount; ++i) {
            DeviceInterfaceSlot slot;
            SP_DEVICE_INTERFACE_DATA ifd{};
            ifd.cbSize = sizeof ifd;
            if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrinterGuid, i, &ifd)) {
                const DWORD e = GetLastError();
                if (e == ERROR_NO_MORE_ITEMS || e == ERROR_INVALID_HANDLE) break;
                slots.push_back(slot); // skipped index
                continue;
            }
            slot.listed = true;
            slot.active = (ifd.Flags & SPINT_ACTIVE) != 0;

            SP_DEVINFO_DATA info{};
            info.cbSize = sizeof info;
            wchar_t id[kInstanceIdChars] = {};
            if (SetupDiEnumDeviceInfo(set, i, &info) &&
                SetupDiGetDeviceInstanceIdW(set, &info, id, kInstanceIdChars, nullptr))
                slot.instanceId = WideToUtf8(id);

            // Asked once for the size, then with that size and room to spare.
            DWORD need = 0;
            SetupDiGetDeviceInterfaceDetailW(set, &ifd, nullptr, 0, &need, nullptr);
            std::vector<BYTE> buf(size_t(need) + kDetailExtraBytes, 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (need && SetupDiGetDeviceInterfaceDetailW(set, &ifd, detail, DWORD(buf.size()), nullptr, nullptr))
                slot.path = WideToUtf8(detail->DevicePath);
            else
                slot.detailError = need ? GetLastError() : ERROR_INVALID_DATA;
            slots.push_back(std::move(slot));
        }
        SetupDiDestroyDeviceInfoList(set);
        return 0;
    }
};

} // namespace

IDeviceEnum& SystemDeviceEnum()
{
    static Win32DeviceEnum e;
    return e;
}

} // namespace vumo::platform
