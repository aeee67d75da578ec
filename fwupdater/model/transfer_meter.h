// The share of the current file that has gone to the printer during a download, for the
// updater dialog's progress bar: the download announces each file (IUpdateProgress), and a
// device file wrapper counts the bytes the link writes meanwhile.
#pragma once
#include "platform/device_file.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vumo::fwupdater {

class CTransferMeter {
public:
    // `onPercent` hears every change of the share (0..100), on the thread that caused it.
    explicit CTransferMeter(std::function<void(int)> onPercent) : m_onPercent(std::move(onPercent)) { }

    // A file of `dwBytes` starts; bytes written before the next Start or after End do not count.
    void Start(uint32_t dwBytes);
    // `n` bytes went to the device. Frame headers are counted too: the share stops at 99 until
    // the file's end is reported.
    void Add(uint32_t n);
    // The file's transfer ended: 100 when the printer took it, else the share stays.
    void End(bool bTaken);
    int Percent() const { return m_nPercent; }

private:
    void Report(int percent);

    std::function<void(int)> m_onPercent;
    std::atomic<bool> m_bActive{false};
    std::atomic<uint32_t> m_dwTotal{0}, m_dwSent{0}; // 32-bit: lock-free on the 32-bit build too
    std::atomic<int> m_nPercent{0};
};

// A device file that tells `meter` how many bytes each successful write moved.
std::unique_ptr<platform::IDeviceFile> MeteredDeviceFile(std::unique_ptr<platform::IDeviceFile> file,
                                                         CTransferMeter& meter);

} // namespace vumo::fwupdater
