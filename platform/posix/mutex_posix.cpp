// The named I/O-right mutex on Linux: an flock(2) lock on a file whose name is the mutex
// name made file-safe, in a shared sticky directory ($VUMO_LOCK_DIR, else /tmp/vumo-locks).
// The kernel drops the lock of a process that dies, as Windows hands an abandoned mutex on.
#include "platform/named_mutex.h"
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vumo::platform {
namespace {

// Letters, digits, '.', '-' and '_' stay; every other byte becomes %XX, so two different
// names never share a file.
std::string LockFileName(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // File names are limited to 255 bytes: a longer name keeps its head and a hash of all of it.
    if (out.size() > 200) {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        std::string tail;
        for (int i = 0; i < 16; ++i) tail += kHex[(h >> (i * 4)) & 15];
        out.resize(180);
        out += "~" + tail;
    }
    return out + ".lock";
}

class PosixNamedMutex final : public INamedMutex {
public:
    explicit PosixNamedMutex(int fd) : fd_(fd) { }
    ~PosixNamedMutex() override
    {
        if (held_ > 0) flock(fd_, LOCK_UN);
        ::close(fd_);
    }

    bool Wait(uint32_t timeoutMs) override
    {
        if (held_ > 0) { // recursive, as a Windows mutex is for its owner
            ++held_;
            return true;
        }
        if (timeoutMs == UINT32_MAX) {
            int r;
            do r = flock(fd_, LOCK_EX);
            while (r != 0 && errno == EINTR);
            if (r != 0) return false;
        } else {
            timespec start{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            for (;;) {
                if (flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
                if (errno != EWOULDBLOCK && errno != EINTR) return false;
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
                if (elapsed >= int64_t(timeoutMs)) return false;
                timespec nap{0, 5 * 1000000L};
                nanosleep(&nap, nullptr);
            }
        }
        held_ = 1;
        return true;
    }

    bool Release() override
    {
        if (held_ == 0) return false;
        if (--held_ == 0) flock(fd_, LOCK_UN);
        return true;
    }

private:
    int fd_;
    int held_ = 0;
};

} // namespace

std::unique_ptr<INamedMutex> OpenNamedMutex(const std::string& name, uint32_t& nativeError)
{
    nativeError = 0;
    const char* env = std::getenv("VUMO_LOCK_DIR");
    const std::string dir = env && *env ? env : "/tmp/vumo-locks";
    if (mkdir(dir.c_str(), 01777) == 0) {
        chmod(dir.c_str(), 01777); // every user's processes meet in it; the sticky bit guards the files
    } else if (errno != EEXIST) {
        nativeError = uint32_t(errno);
        return nullptr;
    }
    struct stat st { };
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        nativeError = uint32_t(ENOTDIR);
        return nullptr;
    }
    const std::string path = dir + "/" + LockFileName(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // flock needs no write access
    if (fd < 0) {
        nativeError = uint32_t(errno);
        return nullptr;
    }
    fchmod(fd, 0666); // other users open it too (fails harmlessly on their own files)
    return std::make_unique<PosixNamedMutex>(fd);
}

} // namespace vumo::platform
