// The published state of `vumoctl serve`: documents from the watcher's rows, the event log
// with its resumption rule, and the publishing loop.
#include "tools/vumoctl/serve_state.h"

#include "tools/vumoctl/watch_json.h"

#include <chrono>
#include <ctime>

namespace vumoctl::serve {

using namespace vumoctl::watch;

namespace {

uint64_t NowMs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool ParseSeq(const std::string& s, uint64_t& out)
{
    if (s.empty() || s.size() > 19) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    out = v;
    return true;
}

} // namespace

std::string ServedStateWord(const Row& row)
{
    if (row.polled && row.reading.state == State::Error && !row.reasons.empty()) return row.reasons.front();
    return StateWord(row);
}

bool Documents::Find(const std::string& id, PrinterDoc& out) const
{
    for (const auto& p : printers)
        if (p.id == id) {
            out = p;
            return true;
        }
    return false;
}

Documents BuildDocuments(const std::vector<Row>& rows, const std::string& now)
{
    Documents d;
    d.printersJson.push_back('[');
    for (const Row& r : rows) {
        PrinterDoc p;
        p.id = PrinterId(r.target);
        p.json = JsonText(PrinterJson(r, now));
        p.stateWord = ServedStateWord(r);
        p.changeKey = ChangeKey(r);
        if (!d.printers.empty()) d.printersJson += ',';
        d.printersJson += p.json;
        d.printers.push_back(std::move(p));
    }
    d.printersJson += "]";
    d.metrics = MetricsText(rows);
    d.printersBody = std::make_shared<const std::string>(d.printersJson + "\n");
    d.metricsBody = std::make_shared<const std::string>(d.metrics);
    return d;
}

// ---- Events ---------------------------------------------------------------------------------

EventLog::EventLog(std::string run, size_t capacity)
    : run_(std::move(run)), capacity_(capacity ? capacity : 1), ring_(capacity_)
{
}

uint64_t EventLog::Append(const std::string& printerId, const std::string& json)
{
    std::lock_guard<std::mutex> lk(mu_);
    ChangeEvent& e = ring_[++last_ % capacity_];
    e.seq = last_;
    e.printerId = printerId;
    e.json = json;
    return last_;
}

uint64_t EventLog::LastSeq() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return last_;
}

bool EventLog::ResumePoint(const std::string& lastEventId, uint64_t& afterSeq) const
{
    const size_t dash = lastEventId.rfind('-');
    uint64_t seq = 0;
    if (dash == std::string::npos || lastEventId.compare(0, dash, run_) != 0 || dash != run_.size() ||
        !ParseSeq(lastEventId.substr(dash + 1), seq))
        return false;
    std::lock_guard<std::mutex> lk(mu_);
    // Every event after `seq` must still be kept: the oldest kept one is last_ - capacity_ + 1.
    if (seq > last_ || last_ - seq > capacity_) return false;
    afterSeq = seq;
    return true;
}

bool EventLog::After(uint64_t afterSeq, size_t max, std::vector<ChangeEvent>& out) const
{
    std::lock_guard<std::mutex> lk(mu_);
    if (afterSeq > last_ || last_ - afterSeq > capacity_) return false;
    for (uint64_t s = afterSeq + 1; s <= last_ && out.size() < max; ++s) out.push_back(ring_[s % capacity_]);
    return true;
}

// ---- The publishing loop --------------------------------------------------------------------

StateHub::StateHub(HubOptions options)
    : opt_(std::move(options)),
      watcher_(opt_.watch),
      events_(opt_.run),
      docs_(std::make_shared<Documents>(BuildDocuments({}, UtcText(int64_t(std::time(nullptr))))))
{
}

StateHub::~StateHub()
{
    Stop();
}

void StateHub::AddSink(StateSink sink)
{
    sinks_.push_back(std::move(sink));
}

void StateHub::Start(std::function<void(const std::string&)> warn)
{
    warn_ = std::move(warn);
    for (const auto& w : watcher_.Refresh())
        if (warn_) warn_(w);
    loopAtMs_ = NowMs();
    Publish();
    thread_ = std::thread([this] { Loop(); });
}

bool StateHub::Stop(uint32_t waitMs)
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return watcher_.Stop(waitMs);
}

std::shared_ptr<const Documents> StateHub::Current() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return docs_;
}

uint64_t StateHub::MsSinceLoop() const
{
    return NowMs() - loopAtMs_;
}

void StateHub::Loop()
{
    auto nextRefresh = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt_.watch.intervalMs);
    while (!stop_) {
        const bool polled = watcher_.WaitForReading(100);
        loopAtMs_ = NowMs();
        if (stop_) break;
        if (std::chrono::steady_clock::now() >= nextRefresh) {
            for (const auto& w : watcher_.Refresh())
                if (warn_) warn_(w);
            nextRefresh = std::chrono::steady_clock::now() + std::chrono::milliseconds(opt_.watch.intervalMs);
            Publish();
        } else if (polled) {
            Publish();
        }
    }
}

void StateHub::Publish()
{
    const auto rows = watcher_.Snapshot();
    auto docs = std::make_shared<const Documents>(BuildDocuments(rows, UtcText(int64_t(std::time(nullptr)))));
    std::vector<ChangeEvent> changes;
    for (size_t i = 0; i < rows.size(); ++i) {
        const PrinterDoc& p = docs->printers[i];
        if (!rows[i].polled) continue;
        std::string& last = lastKey_[p.id];
        if (last == p.changeKey) continue;
        last = p.changeKey;
        ChangeEvent e;
        e.printerId = p.id;
        e.json = p.json;
        e.seq = events_.Append(p.id, p.json);
        changes.push_back(std::move(e));
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        docs_ = docs;
    }
    for (const auto& sink : sinks_) sink(docs, changes);
}

} // namespace vumoctl::serve
