// The main dialog's operations on its job and long-lived link.
#include "fwupdater/model/updater_ops.h"
#include "platform/file_read.h"

namespace vumo::fwupdater {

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
    if (ok && m_job.m_bMultiPrinter) m_job.m_szDevicePath = m_pLink->DevicePathW();
    return ok;
}

void CJobUpdaterOps::CloseLink()
{
    if (m_pLink) m_pLink->CloseUsb();
}

bool CJobUpdaterOps::FileExists(const std::wstring& path)
{
    return platform::IsReadable(path);
}

} // namespace vumo::fwupdater
