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

// Runs `body` in a child process and waits for its fields at most `boundSec` real seconds
// (less when the run's budget ends sooner). `body` runs as a test body does (gtest assertions
// are reported in the shard's log; a failed one is reported as the cell's setup failing).
inline BoundedRun RunCellBounded(const std::function<std::vector<std::string>()>& body, double boundSec)
{
    BoundedRun run;
    const double left = BudgetLeftSec();
    if (left < 1) {
        run.why = "not run: the matrix's time budget was spent";
        return run;
    }
    run.ran = true;
    run.boundSec = std::min(boundSec, left);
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

} // namespace vumo::test::faults
