// What watch and serve hand the MQTT publisher: each printer's JSON object when its state
// changes, under its stable id, with what the discovery messages name it by.
#pragma once
#include "tools/vumoctl/mqtt_publish.h"
#include "tools/vumoctl/printer_watch.h"
#include "tools/vumoctl/watch_args.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vumoctl {

class MqttSink {
public:
    // Does nothing unless the options asked for a broker (--mqtt).
    explicit MqttSink(const WatchArgs& a);
    // false (with the message printed) when the client cannot be set up at all.
    bool Start();
    // The watch: each polled row whose state changed since it was last handed on.
    void Publish(const std::vector<watch::Row>& rows, const std::string& now);
    // serve: one printer's change as its event carries it (its id and JSON object).
    void PublishChange(const std::string& printerId, const std::string& json);
    // Before a short-lived command ends: what was published reaches the broker (bounded).
    void Drain(int ms);
    void Stop();

private:
    std::unique_ptr<mqtt::Publisher> publisher_;
    std::map<int, std::string> last_;
};

} // namespace vumoctl
