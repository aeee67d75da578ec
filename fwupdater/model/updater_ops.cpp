// The main dialog's operations on its job and long-lived link.
#include "fwupdater/model/updater_ops.h"
#include "platform/device_enum.h"
#include "platform/file_read.h"
#include "platform/wide_text.h"

namespace vumo::fwupdater {

// Carries out the dialog's requests on a job and its device object, keeping one USB link for the
// dialog's whole life. The link comes from m_device, so the member order in the class matters: the
// device must be built first. Opening and closing act on that same link object, which the handle
// and path queries then describe.
CJobUpdaterOps::CJobUpdaterOps(CUpdateJob& job, UpdateDeviceServices services)
    : m_job(job), m_device(job, std::move(services)), m_pLink(m_device.NewLink())
{
}

bool CJobUpdaterOps::IsLinkOpen() const
{
    return m_pLink && m_pLink->IsLinkOpen();
}

uintptr_t CJobUpdaterOps::LinkHandle() const
{
    return IsLinkOpen() && m_pLink->ReadPipe() ? m_pLink->ReadPipe()->HandleValue() : 0;
}

std::wstring CJobUpdaterOps::LinkPath() const
{
    return m_pLink ? m_pLink->DevicePathW() : std::wstring();
}

bool CJobUpdaterOps::OpenUpdatePrinter(DWORD dwModelSN)
{
    const bool ok = m_device.OpenUpdatePrinter(*m_pLink, dwModelSN);
    // Only a multi-printer run needs the path, to name the worker for this printer.
    if (ok && m_job.m_bMultiPrinter) m_job.m_szDevicePath = m_pLink->DevicePathW();
    return ok;
}

void CJobUpdaterOps::CloseLink()
{
    if (m_pLink) m_pLink->CloseUsb();
}

std::vector<std::wstring> CJobUpdaterOps::PresentPrinters()
{
    std::vector<platform::DeviceInterfaceSlot> slots;
    std::vector<std::wstring> paths;
    // A nonzero return gives an empty list, so the caller starts no workers from it.
    if (platform::SystemDeviceEnum().ListPrinterInterfaces(platform::ENUM_PRESENT, platform::ENUM_MAX_INTERFACES,
                                                           slots))
        return paths;
    for (const platform::DeviceInterfaceSlot& s : slots)
        if (s.listed && s.active && !s.path.empty()) paths.push_back(platform::Utf8ToWide(s.path));
    return paths;
}

bool CJobUpdaterOps::FileExists(const std::wstring& path)
{
    return platform::IsReadable(path);
}

} // namespace vumo::fwupdater
