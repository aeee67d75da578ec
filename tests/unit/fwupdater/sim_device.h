// Simulated printers as device files for the updater's tests: each device path leads to a
// printer-sim printer in this process, on the test's fake clock. A restart of the printer
// makes its device vanish for the restart's duration and invalidates the open handles.
#pragma once
#include "link/usb_link.h"
#include "platform/device_file.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device_enum.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include "tools/printer-sim/sim_printer.h"
#include "tools/printer-sim/sim_server.h"

#include <algorithm>
#include <limits>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vumo::fwupdater::testing {

struct SimDevice {
    sim::SimPrinter printer;
    uint64_t offlineUntil = 0;
    int generation = 0; // bumped by every restart: older handles are dead
    std::vector<uint8_t> in;
    std::deque<uint8_t> out;
    int opens = 0;
    int opensAllowed = -1; // opens after that many fail as if the printer were gone (-1: no limit)
    // The device refuses a second open while one of its current handles is open (the Linux USB
    // printer class; a handle from before a restart does not count); `refusedOpens` counts them.
    bool exclusive = false;
    int held = 0; // open handles of generation `heldGeneration`
    int heldGeneration = 0;
    int refusedOpens = 0;
    // Faults of the transport: the next N requests of `silentCommand` get no reply.
    uint16_t silentCommand = 0;
    int silentTimes = 0;
    // printer-sim's fault plan, asked about every frame (null: none); the frames taken so far.
    sim::FaultPlan* plan = nullptr;
    long frames = 0;
    uint64_t replyAt = 0; // a late reply cannot be read before this time
};

class SimDevices {
public:
    explicit SimDevices(test::FakeClock& clock) : clock_(clock) { }

    // A printer of `model` (PID of its catalogue row) listed by the enumeration.
    SimDevice& Add(int model, uint16_t pid, const std::string& serial)
    {
        devices.Add(0x0D16, pid, serial);
        auto d = std::make_unique<SimDevice>();
        d->printer.SetModel(model);
        SimDevice& ref = *d;
        byPath_[devices.interfaces.back().path] = std::move(d);
        return ref;
    }
    SimDevice& At(size_t index) { return *byPath_.at(devices.interfaces.at(index).path); }
    int TotalOpens() const
    {
        int n = 0;
        for (auto& [p, d] : byPath_) n += d->opens;
        return n;
    }

    test::FakeDeviceEnum devices;
    std::function<std::unique_ptr<platform::IDeviceFile>()> Files();
    // The device operations' link services on these printers: the fake clock, their device
    // files and enumeration, the I/O right through `mutexes`, `registry`, a current Windows.
    link::LinkServices LinkServices(test::MutexLog& mutexes, test::FakeRegistry& registry)
    {
        link::LinkServices s;
        s.clock = &clock_;
        s.deviceFiles = Files();
        s.deviceEnum = &devices;
        s.namedMutexes = mutexes.Factory();
        s.registry = &registry;
        s.osVersionCode = 15;
        return s;
    }

private:
    friend class SimFile;
    // Windows device paths ignore case.
    static bool SamePath(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    SimDevice* Find(const std::string& path)
    {
        for (auto& [p, d] : byPath_)
            if (SamePath(p, path)) return d.get();
        return nullptr;
    }
    test::FakeClock& clock_;
    std::map<std::string, std::unique_ptr<SimDevice>> byPath_;
};

class SimFile final : public platform::IDeviceFile {
public:
    SimFile(SimDevices& all, test::FakeClock& clock) : all_(all), clock_(clock) { }
    ~SimFile() override { Close(); }
    SimFile(const SimFile&) = delete;
    SimFile& operator=(const SimFile&) = delete;
    uint32_t Open(const std::string& path, bool, PathText) override
    {
        Close();
        SimDevice* d = all_.Find(path);
        if (!d || clock_.NowMs() < d->offlineUntil) return 2;
        if (d->opensAllowed >= 0 && d->opens >= d->opensAllowed) return 2;
        if (d->exclusive && d->held > 0 && d->heldGeneration == d->generation) {
            ++d->refusedOpens;
            return 16; // busy
        }
        dev_ = d;
        gen_ = d->generation;
        if (d->heldGeneration != d->generation) d->held = 0;
        d->heldGeneration = d->generation;
        ++d->held;
        d->out.clear();
        ++d->opens;
        return 0;
    }
    bool IsOpen() const override { return dev_ != nullptr; }
    uintptr_t HandleValue() const override { return dev_ ? 0x200 : 0; }
    platform::Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        platform::Transfer t;
        if (!Alive()) {
            t.status = platform::Transfer::Status::Failed;
            t.nativeError = 5;
            return t;
        }
        dev_->in.insert(dev_->in.end(), data, data + len);
        Serve();
        t.status = platform::Transfer::Status::Complete;
        t.count = len;
        return t;
    }
    platform::Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        platform::Transfer t;
        // Bytes the printer sent before a restart can still be read on the old handle.
        if (!dev_ || dev_->out.empty() || (gen_ == dev_->generation && !Alive())) {
            clock_.SleepMs(timeoutMs);
            t.status = platform::Transfer::Status::TimedOut;
            return t;
        }
        if (clock_.NowMs() < dev_->replyAt) {
            const uint64_t wait = dev_->replyAt - clock_.NowMs();
            clock_.SleepMs(uint32_t(std::min<uint64_t>(wait, timeoutMs)));
            if (wait > timeoutMs) {
                t.status = platform::Transfer::Status::TimedOut;
                return t;
            }
        }
        const uint32_t n = std::min<uint32_t>(len, uint32_t(dev_->out.size()));
        for (uint32_t i = 0; i < n; ++i) {
            data[i] = dev_->out.front();
            dev_->out.pop_front();
        }
        t.status = platform::Transfer::Status::Complete;
        t.count = n;
        return t;
    }
    void CancelIo() override { }
    void Close() override
    {
        if (dev_ && gen_ == dev_->heldGeneration && dev_->held > 0) --dev_->held;
        dev_ = nullptr;
    }

private:
    bool Alive() const { return dev_ && gen_ == dev_->generation && clock_.NowMs() >= dev_->offlineUntil; }
    void Serve()
    {
        auto& d = *dev_;
        for (;;) {
            sim::ParseResult r = d.printer.Parse(d.in.data(), d.in.size());
            if (r.kind == sim::ParseResult::NeedMore) return;
            d.in.erase(d.in.begin(), d.in.begin() + long(r.consumed));
            if (r.kind != sim::ParseResult::Complete) continue;
            ++d.frames;
            sim::FaultAction fault;
            if (d.plan) fault = d.plan->OnFrame(r.request.command, clock_.NowMs());
            if (fault.vanishSeconds >= -1) {
                d.offlineUntil = fault.vanishSeconds < 0 ? std::numeric_limits<uint64_t>::max()
                                                         : clock_.NowMs() + uint64_t(fault.vanishSeconds * 1000);
                ++d.generation;
                d.in.clear();
                d.out.clear();
                return;
            }
            if (fault.drop) continue;
            if (fault.setAlert) sim::ApplyFaultAlert(d.printer.state, fault);
            const int busyBefore = d.printer.state.busyReplies;
            if (fault.busy) d.printer.state.busyReplies = 1;
            std::vector<uint8_t> reply = d.printer.Reply(r.request);
            if (fault.busy) d.printer.state.busyReplies = busyBefore;
            if (d.silentTimes > 0 && r.request.command == d.silentCommand) {
                --d.silentTimes;
                reply.clear();
            }
            if (fault.garble) sim::GarbleReply(fault.garbleKind, reply);
            if (fault.delayMs > 0) d.replyAt = clock_.NowMs() + uint64_t(fault.delayMs);
            d.out.insert(d.out.end(), reply.begin(), reply.end());
            double s = 0;
            if (d.printer.maint.TakeRestart(s)) {
                d.offlineUntil = clock_.NowMs() + uint64_t(s * 1000);
                ++d.generation;
                d.in.clear();
                return;
            }
        }
    }
    SimDevices& all_;
    test::FakeClock& clock_;
    SimDevice* dev_ = nullptr;
    int gen_ = 0;
};

inline std::function<std::unique_ptr<platform::IDeviceFile>()> SimDevices::Files()
{
    return [this] { return std::make_unique<SimFile>(*this, clock_); };
}

} // namespace vumo::fwupdater::testing
