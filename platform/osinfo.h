// Operating-system facts the programs need: the version code, the user's interface
// language and the system directory that the printer-driver directories hang off.
#pragma once
#include <cstdint>
#include <string>

namespace vumo::platform {

// Raw version as the system reports it (GetVersionExA's fields on Windows).
struct OsVersion {
    uint32_t platformId = 0; // 1 = Windows 9x family, 2 = NT family
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// Asks the system for its version. win32: GetVersionExA with the extended structure
// (156 bytes), then with the basic one (148 bytes) if that fails. posix: reports an
// NT-family 10.0 system, the platform the Linux client stands in for. Returns false
// (and leaves `out` zeroed) only when the system call fails. Never blocks.
bool QueryOsVersion(OsVersion& out);

// The operating-system version code of a version (the table the link and the error flow
// use): 9x 4.90 -> 4, 9x minor below 10 -> 1, other 9x -> 3; NT above 6 or 6.2+ -> 15,
// 6.1 -> 13, 6.0 -> 11, 5.x -> 9, 4.x -> 2; anything else 0. Pure.
uint16_t OsVersionCode(const OsVersion& version);

// OsVersionCode(QueryOsVersion()), 0 when the query fails.
uint16_t CurrentOsVersionCode();

// The user's interface language id (LANGID: primary language in the low 10 bits,
// sub-language in the high 6 bits). win32: GetUserDefaultUILanguage looked up in KERNEL32
// at run time, GetUserDefaultLangID where that is missing. posix: derived from
// LC_ALL / LC_MESSAGES / LANG (for example de_DE -> 0x0407); 0x0409 when unset or unknown.
uint16_t UserUiLanguageId();

// Three-letter translation-file code of a language id ("ger", "chs", ... "eng" for
// anything not in the table). Pure.
std::string LanguageCodeOf(uint16_t langId);

// The ANSI code page that a user of the language with this three-letter code has, in which
// the status monitor's translation files of that language are written: 1250 "pol", 1251
// "rus", 1256 "ara" and "prs", 932 "jpn", 936 "chs", 950 "cht", 949 "krn", 1252 for the
// others and for any code not in the table. Pure.
unsigned LanguageCodePage(const std::string& languageCode);

// The system directory without a trailing separator. win32: GetSystemDirectoryA.
// posix: $VUMO_SYSTEM_DIR when set, else "/usr/local/share/vumo/system32".
// Returns an empty string only when the system call fails.
std::string SystemDirectory();

// The printer-driver directory: the system directory, "spool\\drivers\\x64" and "3". The
// translation files, help files and pictures of the printers are found there.
std::string PrinterDriverDirectory();

// The path separator of this backend ('\\' on win32, '/' on posix).
char PathSeparator();

// Joins a directory and a relative part with exactly one separator between them; the
// relative part may use either separator and is converted to this backend's.
std::string JoinPath(const std::string& dir, const std::string& relative);

} // namespace vumo::platform
