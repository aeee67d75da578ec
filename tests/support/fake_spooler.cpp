// In-memory print spooler for tests.
#include "tests/support/fake_spooler.h"

namespace vumo::test {
namespace {

constexpr uint32_t kInvalidPrinterName = 1801;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kStatusPaused = 1; // PRINTER_STATUS_PAUSED

// Applied to printer names only; operation names in the failure table are matched exactly, case
// included.
std::string Fold(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return s;
}

// Keeps the printer's name rather than a pointer and looks the state up on each call, so printers
// and jobs changed through the fake while this object is open are visible. Each operation goes
// through Record first and returns an injected error before it touches any state.
class FakePrinter final : public platform::ISpoolerPrinter {
public:
    FakePrinter(FakeSpooler& spooler, std::string name) : s_(spooler), name_(std::move(name)) { }
    // Destruction is what logs "Close", so the position of this entry in the call list shows when
    // the owner let the printer go. The result is dropped: a failure injected for "Close" has no
    // effect.
    ~FakePrinter() override { s_.Record("Close", name_, 0, 0); }

    uint32_t GetInfo2(platform::PrinterInfo2& out) override
    {
        if (const uint32_t e = s_.Record("GetInfo2", name_, 0, 0)) return e;
        if (auto* p = s_.Find(name_)) out = p->info;
        return 0;
    }
    uint32_t Pause() override
    {
        if (const uint32_t e = s_.Record("Pause", name_, 0, 0)) return e;
        if (auto* p = s_.Find(name_)) p->info.status |= kStatusPaused;
        return 0;
    }
    uint32_t Resume() override
    {
        if (const uint32_t e = s_.Record("Resume", name_, 0, 0)) return e;
        // Clears just the paused bit: a status of 3 becomes 2, and the other flags survive.
        if (auto* p = s_.Find(name_)) p->info.status &= ~kStatusPaused;
        return 0;
    }
    uint32_t SetStatus(uint32_t status) override
    {
        if (const uint32_t e = s_.Record("SetStatus", name_, 0, status)) return e;
        // The whole word is replaced, the paused bit with it: SetStatus(0) on a paused printer
        // makes IsPaused false.
        if (auto* p = s_.Find(name_)) p->info.status = status;
        return 0;
    }
    uint32_t GetJob(uint32_t jobId, platform::JobInfo1& out) override
    {
        if (const uint32_t e = s_.Record("GetJob", name_, jobId, 0)) return e;
        auto* job = FindJob(jobId);
        if (!job) return kInvalidParameter;
        out = *job;
        return 0;
    }
    uint32_t SetJob(uint32_t jobId, const platform::JobInfo1& info) override
    {
        if (const uint32_t e = s_.Record("SetJob", name_, jobId, info.status)) return e;
        auto* job = FindJob(jobId);
        if (!job) return kInvalidParameter;
        // Copies three fields only. The job id stays as stored, so it keeps matching the map key
        // under which the job is found.
        job->status = info.status;
        job->statusText = info.statusText;
        job->position = info.position;
        return 0;
    }

private:
    // Returns a pointer into the stored job, so SetJob edits the state that Job() later shows. An
    // unknown printer and an unknown job both give nullptr, and the callers report the same error
    // for them.
    platform::JobInfo1* FindJob(uint32_t jobId)
    {
        auto* p = s_.Find(name_);
        if (!p) return nullptr;
        auto it = p->jobs.find(jobId);
        return it == p->jobs.end() ? nullptr : &it->second;
    }

    FakeSpooler& s_;
    std::string name_;
};

} // namespace

void PrintTo(const SpoolerCall& c, std::ostream* os)
{
    *os << "{" << c.op << ", \"" << c.printer << "\", job " << c.jobId << ", value " << c.value << "}";
}

FakeSpooler& FakeSpooler::AddPrinter(const std::string& name, platform::PrinterInfo2 info)
{
    if (info.printerName.empty()) info.printerName = name;
    // Replaces the info alone; jobs already added under this name are kept.
    printers_[Fold(name)].info = std::move(info);
    return *this;
}

// Creates the printer if it is not there yet, so the order of AddPrinter and AddJob is free. A
// second job with the same id replaces the first.
FakeSpooler& FakeSpooler::AddJob(const std::string& printer, platform::JobInfo1 job)
{
    auto& p = printers_[Fold(printer)];
    if (p.info.printerName.empty()) p.info.printerName = printer;
    p.jobs[job.jobId] = std::move(job);
    return *this;
}

void FakeSpooler::Fail(const std::string& op, uint32_t nativeError)
{
    if (nativeError)
        failures_[op] = nativeError;
    else
        failures_.erase(op);
}

// Logs the call before looking for a failure, which is why failed calls are in the list too.
// Returns the injected error, or 0 when the operation may go ahead.
uint32_t FakeSpooler::Record(const std::string& op, const std::string& printer, uint32_t jobId, uint32_t value)
{
    calls.push_back({op, printer, jobId, value});
    auto it = failures_.find(op);
    return it == failures_.end() ? 0 : it->second;
}

FakeSpooler::PrinterState* FakeSpooler::Find(const std::string& name)
{
    auto it = printers_.find(Fold(name));
    return it == printers_.end() ? nullptr : &it->second;
}

std::unique_ptr<platform::ISpoolerPrinter> FakeSpooler::Open(const std::string& printerName, bool administer,
                                                             uint32_t& error)
{
    // An injected failure wins over the unknown-name error. Either way the attempt is logged, but
    // no printer object exists, so no "Close" follows it.
    error = Record("Open", printerName, 0, administer ? 1 : 0);
    if (error) return nullptr;
    if (!Find(printerName)) {
        error = kInvalidPrinterName;
        return nullptr;
    }
    return std::make_unique<FakePrinter>(*this, printerName);
}

// Points at the live state, so a pointer kept by a test shows the effect of later calls. It uses
// find, so asking for an unknown name does not create a printer.
const platform::PrinterInfo2* FakeSpooler::Printer(const std::string& name) const
{
    auto it = printers_.find(Fold(name));
    return it == printers_.end() ? nullptr : &it->second.info;
}

const platform::JobInfo1* FakeSpooler::Job(const std::string& printer, uint32_t jobId) const
{
    auto it = printers_.find(Fold(printer));
    if (it == printers_.end()) return nullptr;
    auto j = it->second.jobs.find(jobId);
    return j == it->second.jobs.end() ? nullptr : &j->second;
}

// An unknown printer counts as not paused.
bool FakeSpooler::IsPaused(const std::string& name) const
{
    const auto* p = Printer(name);
    return p && (p->status & kStatusPaused) != 0;
}

std::vector<std::string> FakeSpooler::Ops() const
{
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.op);
    return out;
}

} // namespace vumo::test
