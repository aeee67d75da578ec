// In-memory registry for tests.
#include "tests/support/fake_registry.h"

namespace vumo::test {
namespace {

// Lowercases ASCII letters and leaves other bytes as they are. Key paths, value names and failure
// paths are all folded here both when stored and when looked up; an entry stored without it could
// never be found if its name has capitals.
std::string Fold(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return s;
}

// Works on its own copy of the key, taken when it was opened, so later edits to the registry do
// not show through a key that is already open.
class FakeKey final : public platform::IRegistryKey {
public:
    explicit FakeKey(FakeRegistry::Key k) : k_(std::move(k)) { }
    uint32_t ReadString(const std::string& name, size_t maxBytes, std::string& out) override
    {
        auto it = k_.values.find(Fold(name));
        if (it == k_.values.end()) return platform::kRegNotFound;
        if (it->second.isDword) return 13;
        // The limit includes one byte for a terminating NUL: a text of 5 characters needs maxBytes
        // of at least 6. On failure `out` keeps its old content.
        if (it->second.text.size() + 1 > maxBytes) return platform::kRegMoreData;
        out = it->second.text;
        return platform::kRegOk;
    }
    uint32_t ReadDword(const std::string& name, uint32_t& out) override
    {
        auto it = k_.values.find(Fold(name));
        if (it == k_.values.end()) return platform::kRegNotFound;
        if (!it->second.isDword) return 13;
        out = it->second.dword;
        return platform::kRegOk;
    }
    uint32_t SubKeys(std::vector<std::string>& out) override
    {
        out.clear();
        for (const auto& kv : k_.children) out.push_back(kv.second);
        return platform::kRegOk;
    }

private:
    FakeRegistry::Key k_;
};

} // namespace

// Walks the path from the root and creates what is missing: "A\B\C" yields the keys "A", "A\B" and
// "A\B\C", each listed as a child of the one before. The returned reference stays valid when more
// keys are added, since map nodes do not move.
FakeRegistry::Key& FakeRegistry::Ensure(const std::string& path)
{
    std::string parent;
    size_t pos = 0;
    for (;;) {
        const size_t next = path.find('\\', pos);
        const std::string part = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        const std::string full = parent.empty() ? part : parent + "\\" + part;
        // emplace leaves an existing entry alone, so the first spelling of a sub-key is the one
        // SubKeys reports.
        if (!parent.empty()) keys_[Fold(parent)].children.emplace(Fold(part), part);
        Key& k = keys_[Fold(full)];
        if (next == std::string::npos) return k;
        parent = full;
        pos = next + 1;
    }
}

FakeRegistry& FakeRegistry::AddKey(const std::string& path)
{
    Ensure(path);
    return *this;
}

FakeRegistry& FakeRegistry::SetString(const std::string& path, const std::string& name, const std::string& value)
{
    Value v;
    v.text = value;
    Ensure(path).values[Fold(name)] = v;
    return *this;
}

FakeRegistry& FakeRegistry::SetDword(const std::string& path, const std::string& name, uint32_t value)
{
    Value v;
    v.isDword = true;
    v.dword = value;
    Ensure(path).values[Fold(name)] = v;
    return *this;
}

FakeRegistry& FakeRegistry::FailOpen(const std::string& path, uint32_t error)
{
    failures_[Fold(path)] = error;
    return *this;
}

std::unique_ptr<platform::IRegistryKey> FakeRegistry::Open(const std::string& path, uint32_t& error)
{
    // Failures are checked before keys, so a path can fail without ever having been added.
    if (auto f = failures_.find(Fold(path)); f != failures_.end()) {
        error = f->second;
        return nullptr;
    }
    auto it = keys_.find(Fold(path));
    if (it == keys_.end()) {
        error = platform::kRegNotFound;
        return nullptr;
    }
    error = platform::kRegOk;
    return std::make_unique<FakeKey>(it->second);
}

} // namespace vumo::test
