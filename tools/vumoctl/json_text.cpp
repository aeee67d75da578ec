// One-line JSON text of a value: the library writes every scalar (escaping and UTF-8), this
// file only lays objects and arrays out with a blank after each comma and colon.
#include "tools/vumoctl/json_text.h"

namespace vumoctl {
namespace {

std::string Scalar(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Append(const Json& value, std::string& out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += Scalar(Json(key));
            out += ": ";
            Append(item, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ", ";
            Append(value[i], out);
        }
        out += ']';
    } else {
        out += Scalar(value);
    }
}

} // namespace

std::string JsonText(const Json& value)
{
    std::string out;
    Append(value, out);
    return out;
}

} // namespace vumoctl
