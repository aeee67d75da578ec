// Reading and writing one settings section for the service dialogs.
#include "fwupdater/model/settings_file.h"
#include "fwupdater/model/package_format.h"
#include "fwupdater/model/settings_values.h"
#include "platform/ini_file.h"
#include <cwchar>

namespace vumo::fwupdater {
namespace {

// Passes reads, writes and deletes straight to the platform's profile functions and keeps no copy
// of the values. The typed calls build on Read and Write, and a failed Write or Delete sets one
// shared flag that turns the later ones into no-ops. A caller can therefore write a whole section
// and ask Failed once at the end, but keys written before the failure are not put back.
std::wstring Format(const wchar_t* pattern, int n)
{
    // Room for 63 characters and the terminator; TableOption99 takes 13.
    wchar_t buf[64];
    std::swprintf(buf, 64, pattern, n);
    return buf;
}

// A value no settings file holds tells a missing key apart from an empty one.
const std::wstring kMissing = L"\x01missing\x01";

} // namespace

std::wstring SectionName(int nSection)
{
    return Format(SETTINGS_SECTION_PATTERN, nSection);
}
std::wstring TableOptionKey(int n)
{
    return Format(TABLE_OPTION_KEY_PATTERN, n);
}

std::wstring CSettingsFile::Read(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& fallback) const
{
    return platform::ReadProfileStringW(m_path, section, key, fallback, SETTINGS_VALUE_MAX);
}

bool CSettingsFile::Has(const std::wstring& section, const std::wstring& key) const
{
    return Read(section, key, kMissing) != kMissing;
}

bool CSettingsFile::ReadSwitch(const std::wstring& section, const std::wstring& key) const
{
    return Read(section, key, std::wstring()) == L"1";
}

int CSettingsFile::ReadInt(const std::wstring& section, const std::wstring& key, int fallback) const
{
    // Has is asked first because a key that is present without digits gives 0 from
    // ParseProfileInt, not the fallback.
    return Has(section, key) ? ParseProfileInt(Read(section, key, std::wstring())) : fallback;
}

void CSettingsFile::Fail()
{
    // Nothing clears the flag, so writing again after a failure takes a new CSettingsFile.
    m_bFailed = true;
    m_message = L"The settings file\n" + m_path +
        L"\ncannot be written. Check that it is not write-protected and that the folder allows writing.";
}

void CSettingsFile::Write(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    if (m_bFailed) return;
    if (!platform::WriteProfileStringW(m_path, section, key, value)) Fail();
}

void CSettingsFile::WriteSwitch(const std::wstring& section, const std::wstring& key, bool on)
{
    Write(section, key, on ? L"1" : L"0");
}

void CSettingsFile::WriteInt(const std::wstring& section, const std::wstring& key, int value)
{
    Write(section, key, std::to_wstring(value));
}

void CSettingsFile::Delete(const std::wstring& section, const std::wstring& key)
{
    if (m_bFailed) return;
    if (!platform::DeleteProfileKeyW(m_path, section, key)) Fail();
}

} // namespace vumo::fwupdater
