// Whole-file reading and the program directory through the wide Win32 file functions.
#include "platform/file_read.h"
#include <windows.h>
#include <io.h>
#include <vector>

namespace vumo::platform {
namespace {

// Owns the handle and closes it when destroyed. The size is the one measured at opening.
class Win32File : public IReadOnlyFile {
public:
    Win32File(HANDLE h, uint64_t size) : m_h(h), m_size(size) { }
    ~Win32File() override { CloseHandle(m_h); }
    uint64_t Size() const override { return m_size; }
    // Reads on until n bytes have arrived or the file ends, so true with got < n means end of
    // file. On false, got still tells how much was read before the error.
    bool Read(void* buf, size_t n, size_t& got) override
    {
        got = 0;
        while (got < n) {
            // ReadFile takes a 32-bit count, so larger requests go in pieces of at most 1 GiB.
            const DWORD want = DWORD(n - got > 0x40000000 ? 0x40000000 : n - got);
            DWORD r = 0;
            if (!ReadFile(m_h, static_cast<char*>(buf) + got, want, &r, nullptr)) return false;
            if (r == 0) break;
            got += r;
        }
        return true;
    }

private:
    HANDLE m_h;
    uint64_t m_size;
};

} // namespace

std::unique_ptr<IReadOnlyFile> OpenFileForReading(const std::wstring& path)
{
    // Sharing for reading only: opening fails while another handle has write access.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    // Pipes, consoles and other non-disk files are turned away, as they have no fixed size.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<Win32File>(h, uint64_t(size.QuadPart));
}

bool IsReadable(const std::wstring& path)
{
    return !path.empty() && _waccess(path.c_str(), 4) == 0;
}

std::wstring ProgramDirectory()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return std::wstring();
        // A truncated path returns n equal to the buffer size, so only a smaller n is a whole
        // path. Otherwise the buffer doubles from 260 up to 33280 before giving up. The result has
        // no trailing separator.
        if (n < buf.size()) {
            std::wstring path(buf.data(), n);
            const size_t sep = path.find_last_of(L"\\/");
            return sep == std::wstring::npos ? std::wstring() : path.substr(0, sep);
        }
        if (buf.size() >= 32768) return std::wstring();
        buf.resize(buf.size() * 2);
    }
}

} // namespace vumo::platform
