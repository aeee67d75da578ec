// An in-memory print spooler for tests: printers and jobs set by the test, every call
// recorded in order, and failures injected per operation.
#pragma once
#include "platform/spooler.h"
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vumo::test {

// One call as the fake saw it. op: "Open", "GetInfo2", "Pause", "Resume", "SetStatus",
// "GetJob", "SetJob" or "Close". value: the status for SetStatus and SetJob, the
// administer flag (0/1) for Open, 0 otherwise. jobId: for GetJob and SetJob, else 0.
struct SpoolerCall {
    std::string op;
    std::string printer;
    uint32_t jobId = 0;
    uint32_t value = 0;
    bool operator==(const SpoolerCall&) const = default;
};
void PrintTo(const SpoolerCall& c, std::ostream* os);

class FakeSpooler final : public platform::ISpooler {
public:
    // Printer names compare without regard to case, as the spooler's do. An empty
    // info.printerName becomes `name`.
    FakeSpooler& AddPrinter(const std::string& name, platform::PrinterInfo2 info = {});
    FakeSpooler& AddJob(const std::string& printer, platform::JobInfo1 job);
    // Every later call of `op` (one of the names above) fails with `nativeError` (0: succeeds
    // again). A failed call is recorded too and changes nothing.
    void Fail(const std::string& op, uint32_t nativeError);

    // Open of an unknown printer fails with 1801. The printer objects refer to this fake and
    // must not outlive it.
    std::unique_ptr<platform::ISpoolerPrinter> Open(const std::string& printerName, bool administer,
                                                    uint32_t& error) override;

    std::vector<SpoolerCall> calls;

    // State after the calls: Pause sets PRINTER_STATUS_PAUSED (1) in the status, Resume
    // clears it, SetStatus replaces the status; SetJob replaces status, text and position.
    // nullptr when unknown. GetJob of a job the printer does not have fails with 87.
    const platform::PrinterInfo2* Printer(const std::string& name) const;
    const platform::JobInfo1* Job(const std::string& printer, uint32_t jobId) const;
    bool IsPaused(const std::string& name) const;
    // The op names of `calls`, in order.
    std::vector<std::string> Ops() const;

    // Used by the printer objects.
    struct PrinterState {
        platform::PrinterInfo2 info;
        std::map<uint32_t, platform::JobInfo1> jobs;
    };
    uint32_t Record(const std::string& op, const std::string& printer, uint32_t jobId, uint32_t value);
    PrinterState* Find(const std::string& name);

private:
    std::map<std::string, PrinterState> printers_; // folded name
    std::map<std::string, uint32_t> failures_;
};

} // namespace vumo::test
