// Whole-file reading and the program directory for Linux.
#include "platform/file_read.h"
#include "platform/wide_text.h"
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>

namespace vumo::platform {
namespace {

// Reads regular files whose size is taken once at opening, tests read access, and finds the
// directory of the running program. OpenFileForReading checks the descriptor and then hands it to
// a PosixFile, which owns it and closes it when destroyed. Read repeats until the buffer is full
// or the file ends, so success with a short count means end of file.
class PosixFile : public IReadOnlyFile {
public:
    PosixFile(int fd, uint64_t size) : m_fd(fd), m_size(size) { }
    ~PosixFile() override { close(m_fd); }
    uint64_t Size() const override { return m_size; }
    bool Read(void* buf, size_t n, size_t& got) override
    {
        got = 0;
        while (got < n) {
            const ssize_t r = read(m_fd, static_cast<char*>(buf) + got, n - got);
            if (r < 0) return false;
            if (r == 0) break;
            got += size_t(r);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

} // namespace

std::unique_ptr<IReadOnlyFile> OpenFileForReading(const std::wstring& path)
{
    const int fd = open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st { };
    // A directory can also be opened read-only, so the type is checked here before its size is
    // relied on.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd, uint64_t(st.st_size));
}

bool IsReadable(const std::wstring& path)
{
    return !path.empty() && access(WideToUtf8(path).c_str(), R_OK) == 0;
}

std::wstring ProgramDirectory()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::wstring();
    // readlink adds no terminating zero, so the length has to come from its result.
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return Utf8ToWide(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

} // namespace vumo::platform
