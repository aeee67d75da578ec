// The registry on Linux: a small text file ($VUMO_REGISTRY_FILE) holding the keys below
// HKEY_LOCAL_MACHINE that the link reads. The format is described in platform/registry.h.
// The file is read again at every Open, so a key reflects the file as it was then.
#include "platform/registry.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vumo::platform {
namespace {

// Parses a registry text file into a map of keys and answers lookups from it. Each Open loads the
// file into a temporary tree, looks up the path and returns a FileKey with its own copy of the
// key, which therefore outlives the tree. Paths from the file and from callers both pass through
// NormalisePath and Fold, so the two forms meet in the same map key. Ensure also creates the
// parents of a key, so they can be opened without a header of their own.
std::string Fold(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return s;
}

// isDword tells which of the two other fields holds the data.
struct Value {
    bool isDword = false;
    std::string text;
    uint32_t dword = 0;
};

struct Key {
    std::string name;                            // as first written
    std::map<std::string, Value> values;         // by folded name
    std::map<std::string, std::string> children; // folded name -> name as written
};

using Tree = std::map<std::string, Key>; // folded full path -> key

// Slashes are turned first because the root names are matched with a backslash:
// HKLM/Software/Demo/ becomes Software\Demo. Case is kept here, since the spelling is shown as a
// key's name; callers fold the result for lookups.
std::string NormalisePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    for (const char* root : {"HKEY_LOCAL_MACHINE\\", "HKLM\\"})
        if (Fold(path).rfind(Fold(root), 0) == 0) path.erase(0, std::string(root).size());
    while (!path.empty() && path.front() == '\\') path.erase(path.begin());
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// Walks the path from the top and links each part to its parent: A\B\C creates A, A\B and A\B\C,
// with B listed under A and C under A\B. The path must not be empty.
Key& Ensure(Tree& tree, const std::string& path)
{
    size_t pos = 0;
    std::string parent;
    for (;;) {
        const size_t next = path.find('\\', pos);
        const std::string part = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        const std::string full = parent.empty() ? part : parent + "\\" + part;
        // A std::map keeps references valid when entries are added, so k survives the parent
        // access below, and the pointer that Load keeps survives later headers.
        Key& k = tree[Fold(full)];
        if (k.name.empty()) k.name = part;
        // emplace leaves an existing child alone, so the first spelling of its name is the one
        // listed.
        if (!parent.empty()) tree[Fold(parent)].children.emplace(Fold(part), part);
        if (next == std::string::npos) return k;
        parent = full;
        pos = next + 1;
    }
}

// A quoted text starting at s[i] (the opening quote); \\ and \" are escapes.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out)
{
    if (i >= s.size() || s[i] != '"') return false;
    out.clear();
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            // The character after a backslash is taken as it is, whatever it is: \n gives the
            // letter n, not a line break.
            out += s[++i];
        } else if (s[i] == '"') {
            // Stepping past the closing quote lets the caller look for the equals sign at i.
            ++i;
            return true;
        } else {
            out += s[i];
        }
    }
    return false;
}

// Fills the tree line by line and skips lines it cannot parse instead of failing. An unset
// variable and a file that cannot be opened both give kRegNotFound.
uint32_t Load(Tree& tree)
{
    const char* file = std::getenv("VUMO_REGISTRY_FILE");
    if (!file || !*file) return kRegNotFound;
    std::ifstream in(file);
    if (!in) return kRegNotFound;
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == ';' || line[b] == '#') continue;
        line.erase(0, b);
        if (line.front() == '[') {
            if (line.back() != ']') {
                // Forgetting the current key keeps the values below a broken header out of the key
                // before it.
                current = nullptr;
                continue;
            }
            const std::string path = NormalisePath(line.substr(1, line.size() - 2));
            current = path.empty() ? nullptr : &Ensure(tree, path);
            continue;
        }
        if (!current) continue;
        size_t i = 0;
        std::string name;
        if (line[0] == '@') {
            // The name stays empty, so this value is read by asking for an empty name.
            i = 1;
        } else if (!ReadQuoted(line, i, name)) {
            continue;
        }
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        Value v;
        if (line.compare(i, 6, "dword:") == 0) {
            const std::string hex = line.substr(i + 6);
            // Eight hex digits are the most that fit 32 bits. The character check also refuses
            // signs and a 0x prefix, which strtoul would accept.
            if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                continue;
            v.isDword = true;
            v.dword = uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
        } else if (!ReadQuoted(line, i, v.text)) {
            continue;
        }
        // A value given twice, even in different case, keeps the later data.
        current->values[Fold(name)] = v;
    }
    return kRegOk;
}

class FileKey final : public IRegistryKey {
public:
    explicit FileKey(Key key) : key_(std::move(key)) { }

    uint32_t ReadString(const std::string& name, size_t maxBytes, std::string& out) override
    {
        auto it = key_.values.find(Fold(name));
        if (it == key_.values.end()) return kRegNotFound;
        if (it->second.isDword) return 13; // ERROR_INVALID_DATA: not a string
        // maxBytes includes a terminating zero: a four-character text needs 5. On failure out is
        // left as it was.
        if (it->second.text.size() + 1 > maxBytes) return kRegMoreData;
        out = it->second.text;
        return kRegOk;
    }
    uint32_t ReadDword(const std::string& name, uint32_t& out) override
    {
        auto it = key_.values.find(Fold(name));
        if (it == key_.values.end()) return kRegNotFound;
        if (!it->second.isDword) return 13;
        out = it->second.dword;
        return kRegOk;
    }
    uint32_t SubKeys(std::vector<std::string>& out) override
    {
        out.clear();
        for (const auto& [folded, name] : key_.children) out.push_back(name); // sorted ignoring case
        return kRegOk;
    }

private:
    Key key_;
};

class FileRegistry final : public IRegistry {
public:
    std::unique_ptr<IRegistryKey> Open(const std::string& path, uint32_t& error) override
    {
        Tree tree;
        error = Load(tree);
        if (error != kRegOk) return nullptr;
        auto it = tree.find(Fold(NormalisePath(path)));
        if (it == tree.end()) {
            error = kRegNotFound;
            return nullptr;
        }
        return std::make_unique<FileKey>(it->second);
    }
};

} // namespace

IRegistry& SystemRegistry()
{
    static FileRegistry registry;
    return registry;
}

} // namespace vumo::platform
