// JSON as vumoctl writes it: values built with the nlohmann JSON library and printed on one
// line in the form `{"key": value, "list": [1, 2]}`. Strings are written as UTF-8 (never as
// \u escapes of single bytes); a byte that is not part of valid UTF-8 becomes U+FFFD.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

namespace vumoctl {

// Objects keep their fields in the order they were set.
using Json = nlohmann::ordered_json;

// One line of JSON text for `value`, without a line end.
std::string JsonText(const Json& value);

} // namespace vumoctl
