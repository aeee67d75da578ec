// Fuzz target of what vumoctl's MQTT publisher reads from outside: the broker's address and the
// credentials file, any bytes as each. Both must answer without a crash; an address accepted
// is accepted again as it is written back, and a topic level never holds a separator or a
// wildcard.
#include "tools/vumoctl/mqtt_publish.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumoctl::mqtt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    BrokerUrl url;
    std::string error;
    if (ParseBrokerUrl(text, url, error)) {
        if (url.host.empty() || url.port < 1 || url.port > 65535) std::abort();
        const bool v6 = url.host.find(':') != std::string::npos;
        const std::string again = std::string(url.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" : "") + url.host +
            (v6 ? "]" : "") + ":" + std::to_string(url.port);
        BrokerUrl second;
        if (!ParseBrokerUrl(again, second, error) || second.host != url.host || second.port != url.port ||
            second.tls != url.tls)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    Credentials login;
    if (!ParseCredentials(text, login, error) && error.empty()) std::abort();
    const std::string level = TopicLevel(text);
    if (level.find_first_of("/+#") != std::string::npos || level.find('\0') != std::string::npos) std::abort();
    return 0;
}
