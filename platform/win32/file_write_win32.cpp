// Whole-file writing through CreateFileW/WriteFile.
#include "platform/file_write.h"
#include <windows.h>

namespace vumo::platform {

// An existing file is emptied at opening, so a failure afterwards leaves it incomplete. Size 0
// creates an empty file and succeeds.
bool WriteWholeFile(const std::wstring& path, const void* data, size_t size)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = size - done > 0x100000 ? 0x100000 : DWORD(size - done);
        DWORD written = 0;
        if (!WriteFile(h, static_cast<const char*>(data) + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    // Closed on every path, and a failing close also makes the result false.
    const bool closed = CloseHandle(h) != FALSE;
    return done == size && closed;
}

} // namespace vumo::platform
