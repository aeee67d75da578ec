// Fuzz target of the translation text: any bytes as the built-in resource, the first byte
// choosing a language code, then a few lookups. Every answer is non-empty for a non-empty
// key, within its width, and never holds a line break.
#include "fwupdater/model/lang_table.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::fwupdater;
    if (size < 1) return 0;
    CLangTable table([](unsigned) { return std::wstring(L"default"); });
    table.LoadLangText(data + 1, size - 1);
    std::wstring code;
    CLangTable::LangCode(data[0] % 17, code);
    table.SelectLanguage(code);
    for (const wchar_t* key : {L"Close", L"Update", L"a", L"=", L"\r"}) {
        const std::wstring& text = table.Text(key);
        if (text.empty() || text.size() >= LANG_TEXT_MAX) std::abort();
        if (text.find_first_of(L"\r\n") != std::wstring::npos && std::wstring(key) != L"\r") std::abort();
        const std::wstring& byId = table.Text(key, 1);
        if (byId.empty() || byId.size() >= LANG_TEXT_MAX) std::abort();
    }
    return 0;
}

#include "tests/fuzz/fuzz_replay_main.h"
