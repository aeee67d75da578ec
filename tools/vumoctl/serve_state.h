// The published state of `vumoctl serve`: the loop that runs the watcher and turns its rows
// into the documents the endpoints answer with (all printers, one printer, its state word, the
// metrics), the numbered events of changes with the last ones kept for resumption, and the
// sinks that are told of each publication (the HTTP event streams; any other sink can join).
#pragma once
#include "tools/vumoctl/printer_watch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vumoctl::serve {

// One printer as published.
struct PrinterDoc {
    std::string id;        // PrinterId: the metrics' printer label, the last part of its URL
    std::string json;      // the watch's JSON object of the printer
    std::string stateWord; // ready, printing, busy, gone, unknown, or the error's keyword
    std::string changeKey; // what makes an event when it changes
};

// Everything the endpoints answer with, built once per publication and shared read-only.
struct Documents {
    std::vector<PrinterDoc> printers;
    std::string printersJson; // the JSON array of every printer's object
    std::string metrics;      // the exposition text
    // The answers of /api/v1/printers (the array and a line end) and /metrics, made once and
    // handed to every request as they are.
    std::shared_ptr<const std::string> printersBody, metricsBody;
    bool Find(const std::string& id, PrinterDoc& out) const;
};

// A change of one printer: the event the streams send.
struct ChangeEvent {
    uint64_t seq = 0;
    std::string printerId;
    std::string json; // the printer's JSON object at the change
};

// The one word of /state: ready, printing, busy, gone, unknown (not read yet), or for an error
// its first reason keyword.
std::string ServedStateWord(const watch::Row& row);

// The printer documents of rows (pure: the published form of the watch's rows at `now`).
Documents BuildDocuments(const std::vector<watch::Row>& rows, const std::string& now);

// Events numbered from 1 within one run, the last `capacity` kept. An event stream's id is
// "<run>-<seq>", so an id of an earlier run of the server is never taken for one of this run.
class EventLog {
public:
    EventLog(std::string run, size_t capacity = 1000);
    uint64_t Append(const std::string& printerId, const std::string& json); // its seq
    uint64_t LastSeq() const;
    std::string IdOf(uint64_t seq) const { return run_ + "-" + std::to_string(seq); }
    // Where a stream resumes after the event with this Last-Event-ID: true with the seq to go
    // on after when the id is of this run and no event after it has been dropped; false when
    // the client needs a full snapshot first (no id, another run's, too old, unknown).
    bool ResumePoint(const std::string& lastEventId, uint64_t& afterSeq) const;
    // The kept events after `afterSeq`, at most `max`; false when some were dropped already.
    bool After(uint64_t afterSeq, size_t max, std::vector<ChangeEvent>& out) const;

private:
    mutable std::mutex mu_;
    std::string run_;
    size_t capacity_;
    uint64_t last_ = 0;
    std::vector<ChangeEvent> ring_; // ring_[seq % capacity_]
};

// Told after each publication, on the publishing thread: the new documents and the changes
// it made (empty when only readings arrived). A sink must return quickly and never block
// on a client: the polling waits for it.
using StateSink =
    std::function<void(const std::shared_ptr<const Documents>& docs, const std::vector<ChangeEvent>& changes)>;

struct HubOptions {
    watch::WatchOptions watch;
    std::string run; // the events' run id
    // The watcher (tests give their own rows through a watcher with a fake poller).
};

// Runs the watcher's refresh and publication on a thread of its own.
class StateHub {
public:
    explicit StateHub(HubOptions options);
    ~StateHub(); // Stop()
    StateHub(const StateHub&) = delete;
    StateHub& operator=(const StateHub&) = delete;

    // Adds a sink before Start().
    void AddSink(StateSink sink);
    // Finds the printers and starts the polling and the publishing thread. The warnings of each
    // refresh (bad address lines, too many printers) go to `warn`.
    void Start(std::function<void(const std::string&)> warn);
    // Ends the publishing thread and the polls, waiting at most `waitMs` for a poll; false as
    // Watcher::Stop.
    bool Stop(uint32_t waitMs = UINT32_MAX);

    std::shared_ptr<const Documents> Current() const;
    const EventLog& Events() const { return events_; }
    // Milliseconds since the publishing loop last went round (healthz).
    uint64_t MsSinceLoop() const;

private:
    void Loop();
    void Publish();

    HubOptions opt_;
    watch::Watcher watcher_;
    EventLog events_;
    std::vector<StateSink> sinks_;
    std::function<void(const std::string&)> warn_;
    mutable std::mutex mu_;
    std::shared_ptr<const Documents> docs_;
    std::map<std::string, std::string> lastKey_; // printer id -> change key
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> loopAtMs_{0};
    std::thread thread_;
};

} // namespace vumoctl::serve
