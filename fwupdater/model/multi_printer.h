// Multi-printer mode: the table of per-printer workers the main dialog keeps, and the worker
// that updates one printer by its device path without any user action.
#pragma once
#include "fwupdater/model/update_device.h"
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vumo::fwupdater {

constexpr size_t MULTI_WORKERS_MAX = 128;
constexpr size_t WORKER_PATH_MAX = 256; // characters, NUL included

// One worker per device path. An entry is taken for a new worker only when no entry serves
// the path or the worker serving it has ended; when every entry is taken, one whose worker
// has ended is reused; a table of 128 running workers starts no worker.
class CWorkerTable {
public:
    enum class Claim { Start, AlreadyRunning, Full };

    // Decides for an arrival or removal of `path`. Start: entry `index` is reserved for a new
    // worker; `ended` holds the thread handle of the ended worker whose entry it was (to be
    // closed), or 0. `isRunning` tells whether a thread handle's thread still runs.
    Claim Take(const std::wstring& path, const std::function<bool(uintptr_t)>& isRunning, size_t& index,
               uintptr_t& ended);
    // The worker of a taken entry has started (or, with handle 0, could not be started).
    void Assign(size_t index, uintptr_t hThread);
    // Whether any worker of the table still runs.
    bool AnyRunning(const std::function<bool(uintptr_t)>& isRunning) const;
    // Every handle still held, for closing when the dialog ends; the table is emptied.
    std::vector<uintptr_t> TakeAllHandles();

    const std::wstring& PathAt(size_t index) const { return m_entries[index].path; }

private:
    struct Entry {
        uintptr_t hThread = 0;
        std::wstring path; // empty: free
    };
    std::array<Entry, MULTI_WORKERS_MAX> m_entries;
};

// The worker of one printer (runs on its own thread): reads the package beside the program,
// updates the printer at `devicePath` and reports its start and end to `hMainWnd` through
// the services' progress. Ends quietly when the settings file is unreadable or the printer
// does not answer. `tableFile`: the table the dialog's table choice picked (full path), used
// as the patch when the package offers the choice; empty: none.
void MultiPrinterWorker(const std::wstring& devicePath, const std::wstring& appDir, UpdateDeviceServices services,
                        uintptr_t hMainWnd, const std::wstring& tableFile = {});

} // namespace vumo::fwupdater
