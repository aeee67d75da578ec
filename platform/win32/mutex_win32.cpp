// The named I/O-right mutex on Windows. It is created with a NULL DACL: every process of
// every logon that follows the naming rule opens it the ordinary way (CreateMutexA or
// OpenMutexA with all access) and takes its turn. When a peer created it first with a
// narrower descriptor, it is opened with the two rights the turn needs.
#include "platform/named_mutex.h"
#include <windows.h>

namespace vumo::platform {
namespace {

constexpr DWORD kTurnRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

class Win32NamedMutex final : public INamedMutex {
public:
    explicit Win32NamedMutex(HANDLE h) : h_(h) { }
    ~Win32NamedMutex() override { CloseHandle(h_); }
    Win32NamedMutex(const Win32NamedMutex&) = delete;
    Win32NamedMutex& operator=(const Win32NamedMutex&) = delete;
    bool Wait(uint32_t timeoutMs) override
    {
        const DWORD r = WaitForSingleObject(h_, timeoutMs == UINT32_MAX ? INFINITE : timeoutMs);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    bool Release() override { return ReleaseMutex(h_) != FALSE; }

private:
    HANDLE h_;
};

} // namespace

std::unique_ptr<INamedMutex> OpenNamedMutex(const std::string& name, uint32_t& nativeError)
{
    nativeError = 0;
    SECURITY_DESCRIPTOR sd;
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE)) {
        nativeError = GetLastError();
        return nullptr;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, TRUE};
    // Not owned at creation; an existing mutex of the same name is opened.
    HANDLE h = CreateMutexA(&sa, FALSE, name.c_str());
    if (!h && GetLastError() == ERROR_ACCESS_DENIED) h = OpenMutexA(kTurnRights, TRUE, name.c_str());
    if (!h || h == INVALID_HANDLE_VALUE) {
        nativeError = GetLastError();
        if (nativeError == 0) nativeError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return std::make_unique<Win32NamedMutex>(h);
}

} // namespace vumo::platform
