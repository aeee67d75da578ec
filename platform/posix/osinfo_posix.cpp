// Operating-system facts on Linux: the client stands in for an NT 10.0 system and takes
// its language from the locale environment.
#include "platform/osinfo.h"
#include <cstdlib>
#include <cstring>

namespace vumo::platform {

bool QueryOsVersion(OsVersion& out)
{
    out = OsVersion{2, 10, 0, 0};
    return true;
}

uint16_t UserUiLanguageId()
{
    const char* loc = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            loc = v;
            break;
        }
    }
    if (!loc) return 0x0409;
    std::string s(loc);
    std::string lang = s.substr(0, s.find_first_of("_.@"));
    std::string region;
    if (auto us = s.find('_'); us != std::string::npos) region = s.substr(us + 1, 2);
    struct Entry {
        const char* lang;
        uint16_t id;
    };
    static const Entry table[] = {
        {"ar", 0x0401}, {"de", 0x0407}, {"es", 0x0C0A}, {"fr", 0x040C}, {"it", 0x0410}, {"ja", 0x0411}, {"ko", 0x0412},
        {"pl", 0x0415}, {"pt", 0x0416}, {"ru", 0x0419}, {"id", 0x0421}, {"fa", 0x0429}, {"en", 0x0409},
    };
    if (lang == "zh") {
        // Traditional script regions map to sub-language 1, everything else to simplified.
        if (region == "TW" || region == "HK" || region == "MO") return 0x0404;
        return 0x0804;
    }
    for (const Entry& e : table)
        if (lang == e.lang) return e.id;
    return 0x0409;
}

std::string SystemDirectory()
{
    const char* v = std::getenv("VUMO_SYSTEM_DIR");
    if (v && *v) {
        std::string s(v);
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }
    return "/usr/local/share/vumo/system32";
}

char PathSeparator()
{
    return '/';
}

} // namespace vumo::platform
