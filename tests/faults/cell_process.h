// Runs one cell of the fault matrix in a child process of its own under a deadline kept from
// outside the cell: a cell that does not end in time is killed together with every process it
// started (its own process group) and reported by name, and the shard goes on with the next
// cell. A cell that crashes is reported the same way. The run's whole budget
// ($VUMO_FAULTS_DEADLINE, seconds since the epoch, set by scripts/faults) caps each bound, and
// once it is spent the remaining cells are reported as not run.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <type_traits>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vumo::test::faults {

// Fields of a cell's record, length-prefixed, as the child hands them to the parent.
inline std::string PackFields(const std::vector<std::string>& fields)
{
    std::string out;
    for (const std::string& f : fields) out += std::to_string(f.size()) + ":" + f;
    return out;
}

inline std::vector<std::string> UnpackFields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        const size_t colon = text.find(':', at);
        if (colon == std::string::npos) break;
        const size_t n = std::strtoul(text.substr(at, colon - at).c_str(), nullptr, 10);
        if (colon + 1 + n > text.size()) break;
        fields.push_back(text.substr(colon + 1, n));
        at = colon + 1 + n;
    }
    return fields;
}

// Seconds left of the run's budget (a large value when no budget was set).
inline double BudgetLeftSec()
{
    const char* env = std::getenv("VUMO_FAULTS_DEADLINE");
    if (!env || !*env) return 1e9;
    return std::strtod(env, nullptr) - double(std::time(nullptr));
}

struct BoundedRun {
    bool ran = false;    // the budget left room to start the cell
    bool ended = false;  // the child handed its record over and exited with 0
    bool killed = false; // it was still running at its bound
    std::string why;     // what went wrong with the child, for the report
    std::vector<std::string> fields;
    double seconds = 0;  // real time from start to end or kill
    double boundSec = 0; // the bound it ran under
};

// Whether the run's budget leaves room to start a cell, and its bound within what is left.
inline bool WithinBudget(BoundedRun& run, double boundSec)
{
    const double left = BudgetLeftSec();
    if (left < 1) {
        run.why = "not run: the matrix's time budget was spent";
        return false;
    }
    run.ran = true;
    run.boundSec = std::min(boundSec, left);
    return true;
}

// Runs `body` in a child process and waits for its fields at most `boundSec` real seconds
// (less when the run's budget ends sooner). `body` runs as a test body does (gtest assertions
// are reported in the shard's log; a failed one is reported as the cell's setup failing).
inline BoundedRun RunCellBounded(const std::function<std::vector<std::string>()>& body, double boundSec)
{
    BoundedRun run;
    if (!WithinBudget(run, boundSec)) return run;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        run.why = "no pipe for the cell's process";
        return run;
    }
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(p[0]);
        close(p[1]);
        run.why = "the cell's process did not start";
        return run;
    }
    if (pid == 0) {
        setpgid(0, 0); // the cell and the processes it starts: one group to kill
        close(p[0]);
        std::vector<std::string> fields = body();
        if (::testing::Test::HasFailure())
            fields.push_back("the cell's setup failed (its assertion is in the shard log)");
#if defined(__SANITIZE_ADDRESS__)
        if (__lsan_do_recoverable_leak_check() != 0) fields.push_back("memory leaked (see the shard log)");
#endif
        const std::string out = PackFields(fields);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = write(p[1], out.data() + done, out.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += size_t(w);
        }
        close(p[1]);
        std::fflush(nullptr);
        _exit(0);
    }
    setpgid(pid, pid);
    close(p[1]);
    std::string text;
    char buf[8192];
    const auto deadline = t0 + std::chrono::milliseconds(long(run.boundSec * 1000));
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            run.killed = true;
            break;
        }
        pollfd pf{p[0], POLLIN, 0};
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        const int r = poll(&pf, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        const ssize_t n = read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close(p[0]);
    if (run.killed) kill(-pid, SIGKILL);
    // Waited for without being reaped, so that its id (the group's) stays its own while what
    // the cell left behind in its group (a printer-sim it could not stop) is ended with it.
    siginfo_t info{};
    while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.fields = UnpackFields(text);
    if (run.killed) {
        char b[96];
        std::snprintf(b, sizeof b, "no end within its bound of %.0f s: killed", run.boundSec);
        run.why = b;
    } else if (WIFSIGNALED(status)) {
        run.why = "the cell's process died of signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.why = "the cell's process exited with " + std::to_string(WEXITSTATUS(status));
    } else {
        run.ended = true;
    }
    return run;
}

// A cell of the suites on the fake clock ends in milliseconds of real time.
inline constexpr double kFakeClockCellBoundSec = 20;

// The cells of a suite on the fake clock, served one after another by a worker process: a
// cell ends in milliseconds there, while a process of its own per cell, and a leak check per
// cell, would cost a hundred times the cell. The worker is a fork of this process taken at the
// suite's first cell, so it runs the same code on the same cells (`Cell` is sent as its bytes).
// The bound of each cell is kept from outside as for a cell of its own: a worker still in a
// cell at its bound is killed with its process group and the cell reported by name, and the
// next cell starts a new worker; a worker that dies is reported the same way. Leaks are checked
// every kLeakCheckEvery cells (or as many as the pool is given) and when the suite ends; when a check finds any, each of the
// cells since the last clean check runs again in a process of its own with a check of its own,
// so the leak is still told by the cell that made it (the current cell in its fields, earlier
// ones through `onLeak`). A cell whose body fails an assertion ends its worker, as gtest keeps
// failures for the rest of a test.
template <class Cell> class CellPool {
    static_assert(std::is_trivially_copyable_v<Cell>, "cells travel to the worker as their bytes");

public:
    using Body = std::vector<std::string> (*)(const Cell&);
    using OnLeak = void (*)(const Cell&);
    static constexpr size_t kLeakCheckEvery = 32;

    CellPool(Body body, OnLeak onLeak, size_t leakCheckEvery = kLeakCheckEvery)
        : body_(body), onLeak_(onLeak), every_(leakCheckEvery)
    {
    }
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;
    // A worker still there at the program's end (its suite never stopped it) is ended.
    ~CellPool() { End(true); }

    BoundedRun Run(const Cell& cell, double boundSec)
    {
        BoundedRun run;
        if (!WithinBudget(run, boundSec)) return run;
        bound_ = boundSec;
        const auto t0 = std::chrono::steady_clock::now();
        std::signal(SIGPIPE, SIG_IGN); // a worker that died is seen at its pipe
        if (pid_ <= 0 && !Start()) {
            run.why = "the cells' worker process did not start";
            return run;
        }
        std::string cmd(1, 'C');
        cmd.append(reinterpret_cast<const char*>(&cell), sizeof cell);
        std::string reply;
        const Got got = Exchange(cmd, run.boundSec, reply);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (got != Got::Reply) {
            run.killed = got == Got::Timeout;
            const std::string end = End(run.killed);
            if (run.killed) {
                char b[96];
                std::snprintf(b, sizeof b, "no end within its bound of %.0f s: killed", run.boundSec);
                run.why = b;
            } else {
                run.why = end;
            }
            CheckAlone(unchecked_); // what the lost worker ran since its last check
            unchecked_.clear();
            return run;
        }
        // The reply: a flag (the worker ends after this cell) and the cell's fields.
        const bool ending = !reply.empty() && reply[0] == '1';
        run.fields = UnpackFields(reply.substr(1));
        run.ended = true;
        unchecked_.push_back(cell);
        if (ending) {
            End(false);
            CheckAlone(unchecked_);
            unchecked_.clear();
        } else if (unchecked_.size() >= every_) {
            CheckLeaks(&run);
        }
        return run;
    }

    // At the suite's end: the last cells' leak check, then the worker ends.
    void Stop()
    {
        if (pid_ > 0 && !unchecked_.empty()) CheckLeaks(nullptr);
        if (pid_ > 0) {
            std::string reply;
            End(Exchange("Q", 10, reply) == Got::Timeout);
        }
    }

private:
    enum class Got { Reply, Timeout, Gone };
    static constexpr int kEndWaitTicks = 500; // of 10 ms

    bool Start()
    {
        int toWorker[2], fromWorker[2];
        if (pipe2(toWorker, O_CLOEXEC) != 0) return false;
        if (pipe2(fromWorker, O_CLOEXEC) != 0) {
            close(toWorker[0]);
            close(toWorker[1]);
            return false;
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            for (const int fd : {toWorker[0], toWorker[1], fromWorker[0], fromWorker[1]}) close(fd);
            return false;
        }
        if (pid == 0) {
            setpgid(0, 0);
            std::signal(SIGPIPE, SIG_DFL); // the cells and what they start as without the pool
            close(toWorker[1]);
            close(fromWorker[0]);
            Serve(toWorker[0], fromWorker[1]);
            std::fflush(nullptr);
            _exit(0);
        }
        setpgid(pid, pid);
        close(toWorker[0]);
        close(fromWorker[1]);
        pid_ = pid;
        to_ = toWorker[1];
        from_ = fromWorker[0];
        return true;
    }

    // The worker's side: commands are a byte ('C' and a cell, 'L' a leak check, 'Q' the end),
    // each answered with a message of its own.
    void Serve(int in, int out)
    {
        for (;;) {
            char op = 0;
            if (!ReadAll(in, &op, 1)) return;
            if (op == 'C') {
                Cell cell;
                if (!ReadAll(in, reinterpret_cast<char*>(&cell), sizeof cell)) return;
                std::vector<std::string> fields = body_(cell);
                const bool failed = ::testing::Test::HasFailure();
                if (failed) fields.push_back("the cell's setup failed (its assertion is in the shard log)");
                std::fflush(nullptr);
                if (!SendMessage(out, (failed ? "1" : "0") + PackFields(fields)) || failed) return;
            } else if (op == 'L') {
                bool leaked = false;
#if defined(__SANITIZE_ADDRESS__)
                leaked = __lsan_do_recoverable_leak_check() != 0;
#endif
                std::fflush(nullptr);
                if (!SendMessage(out, leaked ? "1" : "0")) return;
            } else {
                SendMessage(out, "");
                return;
            }
        }
    }

    // The leak check of the cells since the last one; on a find, each cell again alone.
    void CheckLeaks(BoundedRun* current)
    {
        std::string reply;
        const Got got = Exchange("L", 60, reply);
        const bool clean = got == Got::Reply && reply == "0";
        if (!clean) {
            End(got == Got::Timeout);
            bool told = false;
            if (current) {
                told = CheckAloneLeaks(unchecked_.back());
                if (told) current->fields.push_back("memory leaked (see the shard log)");
                unchecked_.pop_back();
            }
            told = CheckAlone(unchecked_) || told;
            // A leak that no cell makes again alone is told by the last cell of the batch.
            if (!told && current) current->fields.push_back("memory leaked in this or one of the cells before it");
            if (!told && !current && !unchecked_.empty()) onLeak_(unchecked_.back());
        }
        unchecked_.clear();
    }

    bool CheckAlone(const std::vector<Cell>& cells)
    {
        bool any = false;
        for (const Cell& c : cells)
            if (CheckAloneLeaks(c)) {
                onLeak_(c);
                any = true;
            }
        return any;
    }

    bool CheckAloneLeaks(const Cell& cell)
    {
        const Body body = body_;
        const BoundedRun alone = RunCellBounded([&] { return body(cell); }, bound_);
        for (const std::string& f : alone.fields)
            if (f == "memory leaked (see the shard log)") return true;
        return false;
    }

    Got Exchange(const std::string& cmd, double boundSec, std::string& reply)
    {
        if (!WriteAll(to_, cmd)) return Got::Gone;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(boundSec * 1000));
        std::string head;
        size_t need = 0;
        bool haveLength = false;
        std::string text;
        char buf[8192];
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return Got::Timeout;
            pollfd pf{from_, POLLIN, 0};
            const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
            const int r = poll(&pf, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) continue;
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Got::Gone;
            text.append(buf, size_t(n));
            if (!haveLength) {
                const size_t colon = text.find(':');
                if (colon == std::string::npos) continue;
                need = std::strtoul(text.substr(0, colon).c_str(), nullptr, 10);
                text.erase(0, colon + 1);
                haveLength = true;
            }
            if (text.size() >= need) {
                reply = text.substr(0, need);
                return Got::Reply;
            }
        }
    }

    // Ends the worker (killed when `kill` or when it does not end by itself) and says how.
    std::string End(bool killGroup)
    {
        if (pid_ <= 0) return "";
        close(to_);
        close(from_);
        to_ = from_ = -1;
        const pid_t pid = pid_;
        pid_ = 0;
        // A worker that is to end by itself (its pipes closed, or after its last reply) has a
        // few seconds to do so; one still there then is ended as a hung one.
        bool hung = false;
        for (int i = 0; !killGroup && i < kEndWaitTicks; ++i) {
            siginfo_t info{};
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid) break;
            hung = i + 1 == kEndWaitTicks;
            usleep(10000);
        }
        if (killGroup || hung) kill(-pid, SIGKILL);
        siginfo_t info{};
        while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
        kill(-pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (killGroup) return "";
        if (hung) return "the cell's process did not end: killed";
        if (WIFSIGNALED(status)) return "the cell's process died of signal " + std::to_string(WTERMSIG(status));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the cell's process exited with " + std::to_string(WEXITSTATUS(status));
        return "the cell's process handed over no record";
    }

    static bool SendMessage(int fd, const std::string& body)
    {
        return WriteAll(fd, std::to_string(body.size()) + ":" + body);
    }
    static bool WriteAll(int fd, const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t w = write(fd, data.data() + done, data.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += size_t(w);
        }
        return true;
    }
    static bool ReadAll(int fd, char* data, size_t len)
    {
        size_t done = 0;
        while (done < len) {
            const ssize_t r = read(fd, data + done, len - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += size_t(r);
        }
        return true;
    }

    Body body_;
    OnLeak onLeak_;
    size_t every_;
    double bound_ = kFakeClockCellBoundSec; // a cell's bound, also when it runs again alone
    pid_t pid_ = 0;
    int to_ = -1, from_ = -1;
    std::vector<Cell> unchecked_; // run by the worker since its last clean leak check
};

// The record of a suite whose fields are {got, why, seconds, slow "1"/"0"}: a cell that handed
// over no record is wrong with what became of its process.
inline void TakeRun(const BoundedRun& run, std::string& got, std::string& why, double& seconds, bool& slow)
{
    const bool record = run.ended && run.fields.size() >= 4;
    why = record ? run.fields[1] : run.why;
    got = record ? run.fields[0] : "-";
    seconds = record ? std::strtod(run.fields[2].c_str(), nullptr) : run.seconds;
    slow = (record && run.fields[3] == "1") || run.killed;
    for (size_t i = 4; i < run.fields.size(); ++i) why += (why.empty() ? "" : ", ") + run.fields[i];
    if (why.empty() && !record) why = "the cell's process handed over no record";
}

// A cell of a suite whose fixture prepares each test (a package directory of its own), as the
// suite's worker runs it: with a fixture of its own. `Fixture::Body(cell, fields)` is the cell.
template <class Fixture, class CellT> std::vector<std::string> RunInOwnFixture(const CellT& cell)
{
    struct Own final : Fixture {
        void TestBody() override { }
        std::vector<std::string> Go(const CellT& c)
        {
            this->SetUp();
            std::vector<std::string> fields;
            this->Body(c, fields);
            this->TearDown();
            return fields;
        }
    };
    Own t;
    return t.Go(cell);
}

} // namespace vumo::test::faults
