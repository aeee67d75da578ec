// The named I/O-right mutex on Windows. Its security descriptor lets every user's processes
// open, wait on and release it (SYNCHRONIZE | MUTEX_MODIFY_STATE) and nothing more, so
// processes of other logons meet it without anyone being able to change its permissions.
#include "platform/named_mutex.h"
#include <windows.h>

namespace vumo::platform {
namespace {

constexpr DWORD kMutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

class Win32NamedMutex final : public INamedMutex {
public:
    explicit Win32NamedMutex(HANDLE h) : h_(h) {}
    ~Win32NamedMutex() override { CloseHandle(h_); }
    bool Wait(uint32_t timeoutMs) override
    {
        const DWORD r = WaitForSingleObject(h_, timeoutMs == UINT32_MAX ? INFINITE : timeoutMs);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    bool Release() override { return ReleaseMutex(h_) != FALSE; }

private:
    HANDLE h_;
};

// One access-allowed entry for the world SID with the mutex rights above.
struct WorldMutexSecurity {
    SECURITY_DESCRIPTOR sd{};
    alignas(DWORD) BYTE acl[64]{};
    PSID world = nullptr;
    bool ok = false;

    WorldMutexSecurity()
    {
        SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &world)) return;
        PACL pacl = reinterpret_cast<PACL>(acl);
        ok = InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
             InitializeAcl(pacl, sizeof acl, ACL_REVISION) &&
             AddAccessAllowedAce(pacl, ACL_REVISION, kMutexRights, world) &&
             SetSecurityDescriptorDacl(&sd, TRUE, pacl, FALSE);
    }
    ~WorldMutexSecurity()
    {
        if (world) FreeSid(world);
    }
};

} // namespace

std::unique_ptr<INamedMutex> OpenNamedMutex(const std::string& name, uint32_t& nativeError)
{
    nativeError = 0;
    WorldMutexSecurity security;
    if (!security.ok) {
        nativeError = GetLastError();
        return nullptr;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, &security.sd, TRUE};
    // Ask only for the rights the descriptor grants, so that an existing mutex of another
    // user opens as well.
    HANDLE h = CreateMutexExA(&sa, name.c_str(), 0, kMutexRights);
    if (!h && GetLastError() == ERROR_ACCESS_DENIED) h = OpenMutexA(kMutexRights, TRUE, name.c_str());
    if (!h || h == INVALID_HANDLE_VALUE) {
        nativeError = GetLastError();
        return nullptr;
    }
    return std::make_unique<Win32NamedMutex>(h);
}

} // namespace vumo::platform
