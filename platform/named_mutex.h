// Cross-process mutex known by name: the I/O right through which every process that talks
// to one printer takes turns. (Backends are filled in with the printer link.)
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vumo::platform {

class INamedMutex {
public:
    virtual ~INamedMutex() = default;

    // Blocks until this process holds the mutex (no time-out, as the I/O right demands) or
    // until `timeoutMs` passes when it is not UINT32_MAX. Returns true when held. A mutex
    // abandoned by a dead holder is taken over and reported as held.
    virtual bool Wait(uint32_t timeoutMs = UINT32_MAX) = 0;

    // Releases one hold taken by Wait. Returns false when this thread does not hold it.
    virtual bool Release() = 0;
};

// Creates or opens the mutex `name` ("Global\\..." on Windows; the posix backend maps the
// same name to a lock file). Never blocks. On failure returns nullptr and puts the native
// error (GetLastError / errno) in `nativeError`.
std::unique_ptr<INamedMutex> OpenNamedMutex(const std::string& name, uint32_t& nativeError);

} // namespace vumo::platform
