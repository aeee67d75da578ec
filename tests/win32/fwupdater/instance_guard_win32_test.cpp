// The updater's instance guard against a second process that holds the global guard with a
// descriptor that denies us (another user's or an elevated copy): this copy must not run.
#include "fwupdater/model/updater_app.h"
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

constexpr char kHolderVariable[] = "VUMO_GUARD_HOLDER";

// Run as the second process (this program started again with kHolderVariable set): creates
// the global guard with an empty DACL, so that no other open is granted, signals
// "<name>Ready" and holds the guard until "<name>Done" (at most 60 s).
void HoldDeniedGuard(const std::string& name)
{
    SECURITY_DESCRIPTOR sd;
    ACL acl;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE);
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    HANDLE guard = CreateMutexA(&sa, TRUE, ("Global\\" + name).c_str());
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "Ready").c_str());
    HANDLE done = OpenEventA(SYNCHRONIZE, FALSE, (name + "Done").c_str());
    if (guard && ready && done) {
        SetEvent(ready);
        WaitForSingleObject(done, 60000);
    }
    ExitProcess(guard ? 0 : 1);
}

const bool g_isHolder = [] {
    char name[128];
    const DWORD n = GetEnvironmentVariableA(kHolderVariable, name, sizeof name);
    if (n > 0 && n < sizeof name) HoldDeniedGuard(name);
    return false;
}();

struct Handle {
    HANDLE h;
    ~Handle()
    {
        if (h) CloseHandle(h);
    }
};

} // namespace

TEST(InstanceGuardWin32, AGlobalGuardThatDeniesUsMeansAnotherCopyRuns)
{
    const std::string name = "VumoGuardTest" + std::to_string(GetCurrentProcessId());
    Handle ready{CreateEventA(nullptr, TRUE, FALSE, (name + "Ready").c_str())};
    Handle done{CreateEventA(nullptr, TRUE, FALSE, (name + "Done").c_str())};
    char exe[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    std::string cmd = "\"" + std::string(exe) + "\"";
    SetEnvironmentVariableA(kHolderVariable, name.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA(kHolderVariable, nullptr);
    ASSERT_TRUE(started);
    Handle process{pi.hProcess}, thread{pi.hThread};
    ASSERT_EQ(WaitForSingleObject(ready.h, 30000), WAIT_OBJECT_0);

    // The holder's guard cannot even be opened by us: we are the second copy.
    uint32_t error = 0;
    EXPECT_EQ(vumo::platform::OpenNamedMutex("Global\\" + name, error), nullptr);
    EXPECT_EQ(error, uint32_t(ERROR_ACCESS_DENIED));
    EXPECT_EQ(vumo::fwupdater::TakeInstanceGuard(name, vumo::platform::OpenNamedMutex, ERROR_ACCESS_DENIED), nullptr);

    SetEvent(done.h);
    ASSERT_EQ(WaitForSingleObject(process.h, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.h, &code);
    EXPECT_EQ(code, 0u);
    // With the holder gone the guard is ours.
    EXPECT_NE(vumo::fwupdater::TakeInstanceGuard(name, vumo::platform::OpenNamedMutex, ERROR_ACCESS_DENIED), nullptr);
}
