// Writing a whole file named by a wide path (the updater's image builder output).
#pragma once
#include <cstddef>
#include <string>

namespace vumo::platform {

// Creates or truncates `path` and writes `size` bytes of `data` (win32: CreateFileW with
// CREATE_ALWAYS; posix: the UTF-8 path). false when the file cannot be created or not every
// byte was written; a file that could not be created is left as it was.
bool WriteWholeFile(const std::wstring& path, const void* data, size_t size);

} // namespace vumo::platform
