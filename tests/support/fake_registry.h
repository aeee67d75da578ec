// An in-memory registry for tests: keys and values set by the test, names compared without
// regard to case and sub-keys listed in name order, like the real one.
#pragma once
#include "platform/registry.h"
#include <map>
#include <string>

namespace vumo::test {

class FakeRegistry final : public platform::IRegistry {
public:
    FakeRegistry& AddKey(const std::string& path);
    FakeRegistry& SetString(const std::string& path, const std::string& name, const std::string& value);
    FakeRegistry& SetDword(const std::string& path, const std::string& name, uint32_t value);
    // Opening this key (exactly) fails with `error` (for example 5, access denied).
    FakeRegistry& FailOpen(const std::string& path, uint32_t error);

    std::unique_ptr<platform::IRegistryKey> Open(const std::string& path, uint32_t& error) override;

    struct Value {
        bool isDword = false;
        std::string text;
        uint32_t dword = 0;
    };
    struct Key {
        std::map<std::string, Value> values;         // folded name
        std::map<std::string, std::string> children; // folded name -> name
    };

private:
    Key& Ensure(const std::string& path);
    std::map<std::string, Key> keys_; // folded path
    std::map<std::string, uint32_t> failures_;
};

} // namespace vumo::test
