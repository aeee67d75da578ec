// The main dialog's package and printer operations on a real job: the job's own settings
// and package reading, and the device operations on the dialog's long-lived link.
#pragma once
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_presenter.h"
#include <memory>

namespace vumo::fwupdater {

class CJobUpdaterOps final : public IUpdaterOps {
public:
    CJobUpdaterOps(CUpdateJob& job, UpdateDeviceServices services);

    // The long-lived link: open state, device handle and path for the device notifications.
    bool IsLinkOpen() const;
    uintptr_t LinkHandle() const;
    std::wstring LinkPath() const;

    bool LoadSettings(int nSection) override { return m_job.LoadSettings(nSection); }
    bool ReadPackage() override { return m_job.ReadPackage(); }
    bool OpenUpdatePrinter(DWORD dwModelSN) override;
    void CloseLink() override;
    bool ReadPrinterInfo() override { return m_device.ReadPrinterInfo(); }
    bool ReadPrinterId(std::wstring* pText) override { return m_device.ReadPrinterId(pText); }
    bool DownloadImage(DWORD dwModelSN, DWORD dwReopenModelSN, const std::wstring& image, const std::wstring& patch,
                       BYTE byVariant, WORD nWait, int nKind) override
    {
        return m_device.DownloadImage(dwModelSN, dwReopenModelSN, image, patch, byVariant, nWait, nKind);
    }
    int QueryBootState() override { return m_device.QueryBootState(); }
    bool WriteCardFlag() override { return m_device.WriteCardFlag(); }
    bool MarkUpdate(bool bStart) override { return m_device.MarkUpdate(bStart); }
    bool WriteEepromFile() override { return m_device.WriteEepromFile(); }
    bool ReadDeviceData() override { return m_device.ReadDeviceData(); }
    bool FirstUseMark(bool bRestart) override { return m_device.FirstUseMark(bRestart); }
    bool FileExists(const std::wstring& path) override;
    std::vector<std::wstring> PresentPrinters() override;

private:
    CUpdateJob& m_job;
    CUpdateDevice m_device;
    std::unique_ptr<link::CUsbLink> m_pLink;
};

} // namespace vumo::fwupdater
