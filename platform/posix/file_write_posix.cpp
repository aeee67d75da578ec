// Whole-file writing for Linux.
#include "platform/file_write.h"
#include "platform/wide_text.h"
#include <fcntl.h>
#include <unistd.h>

namespace vumo::platform {

// Creates or empties the file and writes in a loop, because one write may take only part of the
// data.
bool WriteWholeFile(const std::wstring& path, const void* data, size_t size)
{
    const int fd = open(WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, static_cast<const char*>(data) + done, size - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    // close can report a delayed write error, so its result counts towards success.
    const bool closed = close(fd) == 0;
    return done == size && closed;
}

} // namespace vumo::platform
