// Table options: listing, value form and the tag at the end of a table file.
#include "fwupdater/model/table_options.h"
#include "platform/file_read.h"
#include "platform/osinfo.h"
#include <vector>

namespace vumo::fwupdater {

// Builds the list of table files a section offers and the texts shown for them. ReadTableOptions
// walks the numbered keys, splits each value with ParseTableOption and has ReadTableTag fetch the
// tag from the file that TableFilePath names. The tag is not part of the stored value, so it
// follows the file on disk; a file that cannot be opened leaves it empty and the option stays
// listed.
std::wstring ReadTableTag(const std::wstring& path, link::DWORD dwModelSN)
{
    auto f = platform::OpenFileForReading(path);
    if (!f) return std::wstring();
    const uint64_t back = dwModelSN == TABLE_TAG_MODEL_M22 ? TABLE_TAG_FROM_END_M22 : TABLE_TAG_FROM_END;
    const uint64_t size = f->Size();
    // Both numbers are unsigned, so size - back would wrap for a shorter file.
    if (size < back) return std::wstring();
    // The file is read from the start (the seam has no seek); table files are small.
    std::vector<unsigned char> buf(64 * 1024);
    uint64_t pos = 0;
    std::wstring tag;
    const uint64_t from = size - back;
    for (;;) {
        size_t got = 0;
        if (!f->Read(buf.data(), buf.size(), got) || got == 0) break;
        for (size_t i = 0; i < got; ++i, ++pos) {
            // pos counts across reads, so a tag split between two buffers still comes out whole.
            // In a 100-byte file the bytes at 91 to 97 are taken, or 92 to 98 for model 22.
            if (pos < from || pos >= from + TABLE_TAG_LEN) continue;
            if (buf[i] == 0) return tag;
            tag += wchar_t(buf[i]);
        }
        if (pos >= from + TABLE_TAG_LEN) break;
    }
    return tag;
}

std::wstring FormatTableOption(const std::wstring& file, const std::wstring& description)
{
    return file + TABLE_OPTION_SEPARATOR + description;
}

void ParseTableOption(const std::wstring& value, std::wstring& file, std::wstring& description)
{
    const size_t sep = value.find(TABLE_OPTION_SEPARATOR);
    // Only the first separator splits: a|b|c gives file a and description b|c.
    file = value.substr(0, sep);
    description = sep == std::wstring::npos ? std::wstring() : value.substr(sep + 1);
}

std::vector<TableOption> ReadTableOptions(const CSettingsFile& file, const std::wstring& section,
                                          const std::wstring& appDir, link::DWORD dwModelSN)
{
    std::vector<TableOption> options;
    for (int n = TABLE_OPTION_FIRST; n < TABLE_OPTION_END; ++n) {
        const std::wstring key = TableOptionKey(n);
        // A gap ends the list: with keys 1, 2 and 4, option 4 is not found.
        if (!file.Has(section, key)) break;
        TableOption option;
        option.n = n;
        ParseTableOption(file.Read(section, key, L""), option.file, option.description);
        option.tag = ReadTableTag(TableFilePath(appDir, option), dwModelSN);
        options.push_back(std::move(option));
    }
    return options;
}

std::wstring TableChoiceEntry(const TableOption& option,
                              const std::function<std::wstring(const std::wstring&)>& translate)
{
    // translate may be an empty function; an option without a tag shows empty brackets.
    return (translate ? translate(option.description) : option.description) + TABLE_TAG_OPEN + option.tag +
        TABLE_TAG_CLOSE;
}

std::wstring TableFilePath(const std::wstring& appDir, const TableOption& option)
{
    return appDir + wchar_t(platform::PathSeparator()) + option.file;
}

} // namespace vumo::fwupdater
