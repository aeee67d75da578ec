// Fuzz target of the translation files: any bytes as a Vm<lang><ext>.ini file, looked up as
// the dialogs do (their sections, texts that are keys, a key and a section taken from the
// file itself). A translation is at most 1023 characters. The bytes are also converted from
// each translation code page, as vumoctl and the updater read the files.
#include "platform/wide_text.h"
#include "statusmon/model/multi_lang.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vumo::statusmon::CMultiLang;
    static const std::string path = "/tmp/vumo-translation-fuzz-" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // A key and a section named by the file's own first line ("[x]" or "key=value").
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = text.substr(0, text.find_first_of("\r\n"));
    const std::string ownKey = first.substr(0, first.find('='));
    const std::string ownSection = first.size() > 2 && first.front() == '[' ? first.substr(1, first.find(']') - 1)
                                                                            : std::string("LANGUAGE_MONITOR");

    CMultiLang lang;
    lang.SetLangFile(path);
    for (const std::string& section :
         {std::string("Printing_Status_Dialog"), std::string("LANGUAGE_MONITOR"), ownSection}) {
        lang.SetSection(section);
        for (const std::string& key : {std::string("Printing..."), std::string("OK"), ownKey}) {
            const std::string t = lang.GetString(key);
            if (t != key && t.size() > 1023) std::abort();
        }
        lang.GetStringById(206);
    }
    for (unsigned cp : {1250u, 1251u, 1252u, 1256u, 932u, 936u, 949u, 950u}) {
        const std::string utf8 = vumo::platform::CodePageToUtf8(text, cp);
        if (vumo::platform::WideToUtf8(vumo::platform::Utf8ToWide(utf8)) != utf8) std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
