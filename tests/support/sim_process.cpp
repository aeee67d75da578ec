// Runs the simulated printer and helper programs from tests (posix only).
#if !defined(_WIN32)
#include "tests/support/sim_process.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vumo::test {
namespace {

uint64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines right even if the wall clock is changed while a test runs.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

ChildProcess::~ChildProcess()
{
    // A zero timeout has already expired on the first pass of Wait, so a child still running is
    // killed and reaped and its pipes are closed.
    if (pid_ > 0) Wait(0);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    int out[2], err[2];
    if (pipe(out) != 0) return false;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // The entries are laid over the inherited environment; the final 1 replaces a variable
        // that is already set.
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so the first element of `argv` must be a path to the
        // program.
        execv(args[0], args.data());
        // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, and the caller sees exit code 127.
        _exit(127);
    }
    // The parent must give up its copies of the write ends, or its reads would never reach end of
    // file.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    return true;
}

// Drains both pipes while polling for the child's exit, since a child blocked on a full pipe would
// never finish. After `timeoutMs` it sends SIGKILL and keeps looping until the child is reaped.
// Without a running child it returns a default result.
ProgramResult ChildProcess::Wait(int timeoutMs)
{
    ProgramResult r;
    if (pid_ <= 0) return r;
    const uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    bool killed = false;
    bool open[2] = {true, true};
    for (;;) {
        // poll ignores a negative descriptor, which takes a finished pipe out of the set.
        pollfd fds[2] = {{open[0] ? outFd_ : -1, POLLIN, 0}, {open[1] ? errFd_ : -1, POLLIN, 0}};
        const uint64_t now = NowMs();
        if (now >= deadline && !killed) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        const int left = killed ? 1000 : int(deadline - now);
        // With both pipes at end of file, poll has nothing to watch, so a short sleep keeps the
        // loop from spinning until the child exits.
        if (!open[0] && !open[1])
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (poll(fds, 2, std::min(left, 100)) > 0) {
            char buf[4096];
            for (int i = 0; i < 2; ++i) {
                // A hang-up without data must also reach read, whose 0 marks the pipe as finished.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0)
                    (i == 0 ? r.out : r.err).append(buf, size_t(n));
                else
                    open[i] = false;
            }
        }
        int status = 0;
        const pid_t w = waitpid(pid_, &status, WNOHANG);
        if (w == pid_) {
            // Collect what is still in the pipes.
            char buf[4096];
            ssize_t n;
            while ((n = read(outFd_, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
            while ((n = read(errFd_, buf, sizeof buf)) > 0) r.err.append(buf, size_t(n));
            // A timeout or death by signal gives -1; a child that returns 3 gives 3.
            r.exitCode = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
            break;
        }
    }
    close(outFd_);
    close(errFd_);
    outFd_ = errFd_ = -1;
    // Makes a second Wait, and the destructor, do nothing.
    pid_ = -1;
    return r;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                         const std::map<std::string, std::string>& env)
{
    ChildProcess c;
    if (!c.Start(argv, env)) return {};
    return c.Wait(timeoutMs);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t OpenDescriptors(pid_t pid)
{
    size_t n = 0;
    std::error_code ec;
    // With `ec` passed, a process that is gone or unreadable counts as 0 instead of throwing.
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string MakeTempDir(const std::string& prefix)
{
    std::string templ = "/tmp/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    // mkdtemp writes the chosen name over the X characters, hence the writable, zero-terminated
    // copy. Failure gives an empty string.
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

void PlugUsbPrinter(const std::string& sysRoot, const std::string& name, const std::string& pid,
                    const std::string& port, const std::string& serial)
{
    namespace fs = std::filesystem;
    // For port "1-2" the ids go in devices/1-2, and the class entry's `device` link points to the
    // interface directory devices/1-2/1-2:1.0, so a reader finds them one level above the link's
    // target.
    const std::string device = sysRoot + "/devices/" + port;
    fs::create_directories(device + "/" + port + ":1.0");
    std::ofstream(device + "/idVendor") << "0d16\n";
    std::ofstream(device + "/idProduct") << pid << "\n";
    if (!serial.empty()) std::ofstream(device + "/serial") << serial << "\n";
    fs::create_directories(sysRoot + "/class/usbmisc/" + name);
    fs::create_directory_symlink(device + "/" + port + ":1.0", sysRoot + "/class/usbmisc/" + name + "/device");
}

bool SimProcess::Start(const std::string& simPath, const std::vector<std::string>& args)
{
    portFile_ = MakeTempDir("sim_ports_") + "/ports";
    std::vector<std::string> argv = {simPath, "--tcp", "0", "--control", "0", "--port-file", portFile_, "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!child_.Start(argv)) return false;
    stopped_ = false;
    const uint64_t deadline = NowMs() + 5000;
    while (NowMs() < deadline) {
        std::ifstream f(portFile_);
        // Both numbers must be read; a file that is absent or holds only the first is tried again
        // until the deadline.
        if (f >> port_ >> controlPort_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (controlPort_ <= 0) return false;
    controlFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(controlPort_));
    return connect(controlFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

std::string SimProcess::Control(const std::string& line)
{
    if (controlFd_ < 0) return {};
    const std::string l = line + "\n";
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the test program.
    if (send(controlFd_, l.data(), l.size(), MSG_NOSIGNAL) < 0) return {};
    std::string r;
    // Reading one byte at a time takes nothing past the newline. The five seconds apply to each
    // byte, not to the whole reply.
    while (r.empty() || r.back() != '\n') {
        pollfd p{controlFd_, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return {};
        char c;
        if (recv(controlFd_, &c, 1, 0) != 1) return {};
        r += c;
    }
    r.pop_back();
    return r;
}

long SimProcess::Stat(const std::string& key)
{
    std::istringstream is(Control("stats"));
    std::string field;
    while (is >> field) {
        // The "=" is part of the match, so key "page" does not pick up "pages=12"; for "pages" the
        // number starts at offset 6. A missing key or a failed request gives -1.
        if (field.rfind(key + "=", 0) == 0) return std::atol(field.c_str() + key.size() + 1);
    }
    return -1;
}

std::string SimProcess::Stop()
{
    // Later calls return the output saved by the first.
    if (stopped_) return output_;
    stopped_ = true;
    if (controlFd_ >= 0) close(controlFd_);
    controlFd_ = -1;
    if (child_.Pid() > 0) kill(child_.Pid(), SIGTERM);
    // The child gets two seconds to end after SIGTERM before Wait kills it.
    ProgramResult r = child_.Wait(2000);
    output_ = r.out + r.err;
    if (!portFile_.empty()) {
        unlink(portFile_.c_str());
        // rmdir removes only an empty directory, so the port file has to go first.
        rmdir(portFile_.substr(0, portFile_.rfind('/')).c_str());
    }
    return output_;
}

} // namespace vumo::test
#endif
