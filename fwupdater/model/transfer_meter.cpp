// The download share meter and the counting device file.
#include "fwupdater/model/transfer_meter.h"
#include <algorithm>

namespace vumo::fwupdater {

// Turns the bytes written through a wrapped device file into a percentage. Each file runs Start,
// then writes that CMeteredFile passes to Add, then End, and the share is published through
// Report. The counters are atomic, so Percent can be read from another thread. The wrapper owns
// the device file but only refers to the meter, which must outlive it.
void CTransferMeter::Start(uint32_t dwBytes)
{
    m_dwTotal = dwBytes;
    m_dwSent = 0;
    // An empty file stays inactive, which keeps Add from dividing by a zero total.
    m_bActive = dwBytes != 0;
    Report(0);
}

void CTransferMeter::Add(uint32_t n)
{
    if (!m_bActive || n == 0) return;
    const uint64_t total = m_dwTotal;
    const uint64_t sent = std::min<uint64_t>(total, m_dwSent += std::min(n, m_dwTotal.load()));
    // The product needs 64 bits, as sent * 100 passes 32 bits from about 43 MB. With a total of
    // 1000, 1010 bytes including headers still give 99.
    Report(int(std::min<uint64_t>(99, sent * 100 / total)));
}

void CTransferMeter::End(bool bTaken)
{
    m_bActive = false;
    if (bTaken) Report(100);
}

void CTransferMeter::Report(int percent)
{
    // A repeated share is dropped, except 0, so that a Start is heard even when the share was 0
    // already.
    if (m_nPercent.exchange(percent) == percent && percent != 0) return;
    if (m_onPercent) m_onPercent(percent);
}

namespace {

class CMeteredFile final : public platform::IDeviceFile {
public:
    CMeteredFile(std::unique_ptr<platform::IDeviceFile> file, CTransferMeter& meter)
        : m_file(std::move(file)), m_meter(meter)
    {
    }
    uint32_t Open(const std::string& path, bool overlapped, PathText text) override
    {
        return m_file->Open(path, overlapped, text);
    }
    bool IsOpen() const override { return m_file->IsOpen(); }
    uintptr_t HandleValue() const override { return m_file->HandleValue(); }
    platform::Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        const platform::Transfer t = m_file->Write(data, len, timeoutMs);
        // A write that ends in another status adds nothing, even if t.count is not 0.
        if (t.status == platform::Transfer::Status::Complete) m_meter.Add(t.count);
        return t;
    }
    platform::Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        return m_file->Read(data, len, timeoutMs);
    }
    void CancelIo() override { m_file->CancelIo(); }
    void Close() override { m_file->Close(); }

private:
    std::unique_ptr<platform::IDeviceFile> m_file;
    CTransferMeter& m_meter;
};

} // namespace

std::unique_ptr<platform::IDeviceFile> MeteredDeviceFile(std::unique_ptr<platform::IDeviceFile> file,
                                                         CTransferMeter& meter)
{
    return std::make_unique<CMeteredFile>(std::move(file), meter);
}

} // namespace vumo::fwupdater
