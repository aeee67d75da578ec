// Reading whole files named by wide paths (the updater's package files), and the
// program's own directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vumo::platform {

class IReadOnlyFile {
public:
    virtual ~IReadOnlyFile() = default;
    // Size of the file in bytes when it was opened.
    virtual uint64_t Size() const = 0;
    // Reads up to `n` bytes at the current position into `buf`; `got` the count read.
    // false on a read error. Blocks only for the disk.
    virtual bool Read(void* buf, size_t n, size_t& got) = 0;
};

// Opens `path` for reading (win32: CreateFileW, sharing read; posix: the UTF-8 path).
// nullptr when it cannot be opened or is not a regular file.
std::unique_ptr<IReadOnlyFile> OpenFileForReading(const std::wstring& path);

// Whether `path` exists with read permission (win32: _waccess mode 4).
bool IsReadable(const std::wstring& path);

// Directory of the running program file, without a trailing separator (win32:
// GetModuleFileNameW; posix: /proc/self/exe). Empty when the system does not tell.
std::wstring ProgramDirectory();

} // namespace vumo::platform
