// Runs the simulated printer and other helper programs from tests: starts printer-sim on free
// ports, talks to its control channel, and stops every process it started by its PID (also
// when the test fails, from the destructor). Posix only; the Windows build leaves it out.
#pragma once
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vumo::test {

// A finished program: its exit status (-1 when it had to be killed) and its output.
struct ProgramResult {
    int exitCode = -1;
    std::string out, err;
};

// A program started in the background; Wait() collects it. Killed by PID if still running
// when the object goes away.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    // Waits at most `timeoutMs`; a program still running then is killed and reported as -1.
    ProgramResult Wait(int timeoutMs);
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
};

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                         const std::map<std::string, std::string>& env = {});

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Stop(); }

    // Starts `simPath` with `args` plus free ports and a port file; waits until it listens.
    bool Start(const std::string& simPath, const std::vector<std::string>& args);
    // One control command; the reply line without its line end ("" when the simulator is gone).
    std::string Control(const std::string& line);
    // Value of one "key=value" field of the "stats" reply, -1 when absent.
    long Stat(const std::string& key);
    // SIGTERM, then SIGKILL after two seconds; returns what the simulator printed.
    std::string Stop();

    int Port() const { return port_; }
    int ControlPort() const { return controlPort_; }
    pid_t Pid() const { return child_.Pid(); }

private:
    ChildProcess child_;
    std::string portFile_;
    int port_ = 0, controlPort_ = 0;
    int controlFd_ = -1;
    bool stopped_ = true;
    std::string output_;
};

// A fresh temporary directory for one test (removed by the caller when it wants).
std::string MakeTempDir(const std::string& prefix);

// What tests of processes look at: the whole text of a file ("" when it cannot be read), the
// number of open descriptors of a process, whether `text` holds `part`, a pause.
std::string ReadFile(const std::string& path);
size_t OpenDescriptors(pid_t pid);
bool Has(const std::string& text, const std::string& part);
void SleepMs(int ms);

// A USB printer-class device `name` ("lp0") in the simulated sysfs under `sysRoot`: its USB
// device (vendor 0d16, product `pid` in hex) on bus port `port`, with a serial number when one
// is given.
void PlugUsbPrinter(const std::string& sysRoot, const std::string& name, const std::string& pid,
                    const std::string& port, const std::string& serial = "");

} // namespace vumo::test
