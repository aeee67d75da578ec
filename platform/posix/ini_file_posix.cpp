// Private-profile INI reading with the rules of GetPrivateProfileStringA, for Linux.
#include "platform/ini_file.h"
#include "platform/wide_text.h"
#include <cctype>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace vumo::platform {
namespace {

// Reads, changes and deletes single entries of INI files. Reading scans the file line by line and
// stops at the first match. Writing and deleting load the whole file as lines with their endings,
// find the section and then the key in it, change the one line and store everything again, so
// other lines keep their layout. Names are compared trimmed and without regard to case on both
// routes.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string StripQuotes(const std::string& v)
{
    // The length check keeps a lone quote from matching itself as both ends. One matching pair is
    // removed, so "'a'" in double quotes becomes 'a' with its single quotes kept.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& fallback, size_t capacity)
{
    if (capacity == 0) return std::string();
    // The capacity counts a terminating zero, as for a C buffer: with capacity 5, abcdef is cut to
    // abcd.
    auto cut = [capacity](const std::string& v) { return v.substr(0, capacity - 1); };
    std::ifstream in(path, std::ios::binary);
    if (!in) return cut(fallback);

    const std::string wantSection = Trim(section), wantKey = Trim(key);
    enum { Before, Inside, After } state = Before;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3); // UTF-8 mark
        first = false;
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            // Only the first section of that name is searched; a second one further down is not
            // consulted, and the fallback is returned.
            if (state == Inside) {
                state = After;
                break;
            }
            size_t close = t.find(']');
            // The length is close - 1 because the bracket at index 0 is skipped: for [ab], close
            // is 3 and two characters are taken. Without a closing bracket the rest of the line is
            // the name.
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (state == Before && SameName(name, wantSection)) state = Inside;
            continue;
        }
        if (state != Inside || t.empty()) continue;
        size_t eq = t.find('=');
        std::string name = Trim(eq == std::string::npos ? t : t.substr(0, eq));
        if (!SameName(name, wantKey)) continue;
        // A key line without an equals sign counts as present with an empty value, so the fallback
        // is not used.
        return cut(eq == std::string::npos ? std::string() : StripQuotes(Trim(t.substr(eq + 1))));
    }
    return cut(fallback);
}

std::wstring ReadProfileStringW(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                                const std::wstring& fallback, size_t capacity)
{
    if (capacity == 0) return std::wstring();
    // A value that no file holds tells "missing" apart from an empty value.
    static const std::string kMissing = "\x01vumo-missing\x01";
    // The byte reader gets no effective limit here; the cut is made after conversion, counted in
    // wide characters, so it cannot split a multi-byte sequence.
    const std::string value =
        ReadProfileString(WideToUtf8(path), WideToUtf8(section), WideToUtf8(key), kMissing, size_t(-1));
    std::wstring wide = value == kMissing ? fallback : Utf8OrLatin1ToWide(value);
    if (wide.size() > capacity - 1) wide.resize(capacity - 1);
    return wide;
}

namespace {

// One line of a settings file, its ending kept apart so that rewriting keeps it.
struct Line {
    // Load leaves eol empty only for a last line without a line feed. That line needs an ending
    // before another is put after it.
    std::string text, eol;
};

struct Parsed {
    std::vector<Line> lines;
    std::string eol = "\r\n"; // the file's line ending; new files get CR LF
};

// Splits the file so that joining each text and eol gives the same bytes back. The first line
// ending found becomes the file's own for new lines; a file without one keeps the default.
bool Load(const std::string& path, Parsed& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    bool eolSeen = false;
    size_t at = 0;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        Line line;
        if (nl == std::string::npos) {
            line.text = all.substr(at);
            at = all.size();
        } else {
            // The nl > at test keeps an empty line from looking at the character before it. For
            // "a\r\n" at 0, nl is 2 and the text length is 2 - 0 - 1 = 1.
            const bool cr = nl > at && all[nl - 1] == '\r';
            line.text = all.substr(at, nl - at - (cr ? 1 : 0));
            line.eol = cr ? "\r\n" : "\n";
            if (!eolSeen) {
                out.eol = line.eol;
                eolSeen = true;
            }
            at = nl + 1;
        }
        out.lines.push_back(std::move(line));
    }
    return true;
}

bool IsHeader(const std::string& t)
{
    return !t.empty() && t.front() == '[';
}

std::string HeaderName(const std::string& t)
{
    size_t close = t.find(']');
    return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

std::string KeyName(const std::string& t)
{
    size_t eq = t.find('=');
    return Trim(eq == std::string::npos ? t : t.substr(0, eq));
}

// Lines [begin, end) of the first section named `section`; begin = end = npos when absent.
void FindSection(const Parsed& p, const std::string& section, size_t& begin, size_t& end)
{
    begin = end = std::string::npos;
    for (size_t i = 0; i < p.lines.size(); ++i) {
        const std::string t = Trim(p.lines[i].text);
        if (!IsHeader(t)) continue;
        if (begin != std::string::npos) {
            end = i;
            return;
        }
        // begin is the line after the header, so an empty section has begin equal to end, while a
        // missing one has npos.
        if (SameName(HeaderName(t), section)) begin = i + 1;
    }
    if (begin != std::string::npos) end = p.lines.size();
}

// Gives an index into all lines, not one relative to the section; with duplicate keys the first
// wins, as in reading.
size_t FindKey(const Parsed& p, size_t begin, size_t end, const std::string& key)
{
    for (size_t i = begin; i < end; ++i) {
        const std::string t = Trim(p.lines[i].text);
        if (!t.empty() && SameName(KeyName(t), key)) return i;
    }
    return std::string::npos;
}

// Gives the owner write permission on a read-only regular file. Its result is not checked, since a
// file that stays unwritable makes the open in Store fail.
void MakeWritable(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(path.c_str(), st.st_mode | S_IWUSR);
}

bool Store(const std::string& path, const Parsed& p)
{
    std::string all;
    for (const Line& l : p.lines) all += l.text + l.eol;
    MakeWritable(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(all.data(), std::streamsize(all.size()));
    // Flushing before the state is tested brings write errors of buffered data into the result.
    out.flush();
    return bool(out);
}

} // namespace

bool WriteProfileStringW(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                         const std::wstring& value)
{
    const std::string file = WideToUtf8(path), sec = Trim(WideToUtf8(section)), name = Trim(WideToUtf8(key));
    if (sec.empty() || name.empty()) return false;
    Parsed p;
    // A missing file leaves p empty, and the section and entry then make up a new file.
    Load(file, p);
    const Line entry{name + "=" + WideToUtf8(value), p.eol};
    size_t begin, end;
    FindSection(p, sec, begin, end);
    if (begin == std::string::npos) {
        // Without this the new header would be joined to the end of an unterminated last line.
        if (!p.lines.empty() && p.lines.back().eol.empty()) p.lines.back().eol = p.eol;
        p.lines.push_back({"[" + sec + "]", p.eol});
        p.lines.push_back(entry);
        return Store(file, p);
    }
    const size_t at = FindKey(p, begin, end, name);
    if (at != std::string::npos) {
        // Only the text is replaced, so the line keeps its own ending even in a file with mixed
        // ones.
        p.lines[at].text = entry.text;
        return Store(file, p);
    }
    // After the section's last entry, before the blank lines that part it from the next.
    size_t insert = end;
    while (insert > begin && Trim(p.lines[insert - 1].text).empty()) --insert;
    if (insert > 0 && p.lines[insert - 1].eol.empty()) p.lines[insert - 1].eol = p.eol;
    // For the lines [a], x=1, blank, [b], begin is 1 and end is 3; insert steps back to 2, so the
    // entry lands between x=1 and the blank line.
    p.lines.insert(p.lines.begin() + std::ptrdiff_t(insert), entry);
    return Store(file, p);
}

// A missing file, section or key counts as success and leaves the file untouched. Otherwise the
// first matching line is removed together with its ending.
bool DeleteProfileKeyW(const std::wstring& path, const std::wstring& section, const std::wstring& key)
{
    const std::string file = WideToUtf8(path), sec = Trim(WideToUtf8(section)), name = Trim(WideToUtf8(key));
    if (sec.empty() || name.empty()) return false;
    Parsed p;
    if (!Load(file, p)) return true;
    size_t begin, end;
    FindSection(p, sec, begin, end);
    if (begin == std::string::npos) return true;
    const size_t at = FindKey(p, begin, end, name);
    if (at == std::string::npos) return true;
    p.lines.erase(p.lines.begin() + std::ptrdiff_t(at));
    return Store(file, p);
}

} // namespace vumo::platform
