// The updater's start-up decisions: its command line, the choice of mode, and the silent
// and version query runs with their result messages. The device operations and the result
// window are reached through IUpdaterRun, so that the program wires in the real ones and the
// tests fakes.
#pragma once
#include "fwupdater/model/image_kinds.h"
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/update_job.h"
#include "platform/named_mutex.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vumo::fwupdater {

// The whole-word switches of the version queries (compared without regard to case).
inline constexpr wchar_t SWITCH_QUERY_FILE[] = L"QueryFile";
inline constexpr wchar_t SWITCH_QUERY_BOTH[] = L"QueryBoth";

// Silent mode on a printer of model 6 skips the secondary image when the printer's version
// text, read as a number, is at least this: those firmware levels carry it already.
constexpr double M06_SECONDARY_SKIP_VERSION = 2.0;
constexpr DWORD MODEL_M06 = 6;
constexpr DWORD NEW_PROTOCOL_FIRST_MODEL = 19;
constexpr BYTE SECONDARY_VARIANT = 2;

class CUpdaterCmdLine {
public:
    // Examines one argument: `param` without its '-' or '/' when `bFlag` is set.
    void ParseParam(const wchar_t* param, bool bFlag, bool bLast);
    // Feeds every argument after the program name to ParseParam.
    void ParseArguments(const std::vector<std::wstring>& args);

    int32_t m_bSilent = 0;
    int32_t m_bQueryFileVer = 0;
    int32_t m_bQueryBothVer = 0;
    int32_t m_dwModelSN = 0;
    uint32_t m_hResultWnd = 0;
    int32_t m_bAutoClose = 0;
    int32_t m_bFirstUseMark = 0;
};

enum class UpdaterMode { Interactive, Silent, Query };
UpdaterMode ChooseMode(const CUpdaterCmdLine& cmdLine);

// Packed version: major in bits 24-31, minor in bits 16-23 (see the result messages).
DWORD PackVersion(const std::wstring& version);
// Whether the printer's version text is older than the package's: a comparison of the
// texts without regard to case, character by character ("10.0" is older than "9.00").
bool IsOlderVersion(const std::wstring& printer, const std::wstring& package);

// What a run needs from the rest of the program.
class IUpdaterRun {
public:
    virtual ~IUpdaterRun() = default;
    virtual bool Prepare(bool bTranslate) = 0;   // CUpdateJob::Prepare
    virtual bool LoadSettings(int nSection) = 0; // CUpdateJob::LoadSettings
    virtual bool ReadPackage() = 0;              // CUpdateJob::ReadPackage
    // Creates the printer link and opens the printer of `dwModelSN` (the job's
    // m_dwOpenModelSN tells under which model it opened).
    virtual bool OpenPrinter(DWORD dwModelSN) = 0;
    // Reads the printer's identity into the job (m_szPrinterVersion).
    virtual bool ReadPrinterInfo() = 0;
    virtual bool DownloadImage(DWORD dwModelSN, DWORD dwReopenModelSN, const std::wstring& image, BYTE variant,
                               WORD nWait, int nKind) = 0;
    // Delivers one WM_UPDATER_RESULT to the caller's window (nothing without one).
    virtual void SendResult(uint32_t code, uint32_t value) = 0;
};

// The silent update. `dwModelSN` is the model the caller named (0: the package's own).
void RunSilentUpdate(const CUpdaterCmdLine& cmdLine, CUpdateJob& job, IUpdaterRun& run);
// The version query.
void RunVersionQuery(const CUpdaterCmdLine& cmdLine, CUpdateJob& job, IUpdaterRun& run);

// The single-instance guard: the mutex `name` in the global namespace, held for the life of
// the process. Only when the global namespace cannot be used at all is the session's own
// ("Local\\") tried instead; a global guard that exists but denies us (`nAccessDenied`, the
// system's code for it) belongs to another copy, as does one that is held. nullptr: another
// copy runs, or no guard could be made (two copies must never both run).
using MutexOpener = std::function<std::unique_ptr<platform::INamedMutex>(const std::string&, uint32_t&)>;
std::unique_ptr<platform::INamedMutex> TakeInstanceGuard(const std::string& name, const MutexOpener& open,
                                                         uint32_t nAccessDenied);

} // namespace vumo::fwupdater
