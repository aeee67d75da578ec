// Hands the watch's rows and serve's change events to the MQTT publisher.
#include "tools/vumoctl/mqtt_sink.h"

#include "link/model_catalogue.h"
#include "tools/vumoctl/watch_json.h"

#include <cstdio>

namespace vumoctl {

MqttSink::MqttSink(const WatchArgs& a)
{
    // Without MQTT publisher_ stays null, which turns the other methods into no-ops and lets Start
    // succeed.
    if (!a.mqtt) return;
    publisher_ = std::make_unique<mqtt::Publisher>(
        a.mqttOpt, [](const std::string& m) { std::fprintf(stderr, "vumoctl: %s\n", m.c_str()); });
}

bool MqttSink::Start()
{
    std::string error;
    if (!publisher_ || publisher_->Start(error)) return true;
    std::fprintf(stderr, "vumoctl: %s\n", error.c_str());
    return false;
}

void MqttSink::Publish(const std::vector<watch::Row>& rows, const std::string& now)
{
    if (!publisher_) return;
    for (const auto& r : rows) {
        if (!r.polled) continue;
        // The key is made from the row alone, so a new time in now does not cause a publish by
        // itself; it goes out with the next real change.
        const std::string key = watch::ChangeKey(r);
        if (last_[r.number] == key) continue;
        last_[r.number] = key;
        const auto& m = vumo::link::GetModelInfo(r.target.model);
        mqtt::PrinterInfo info;
        info.name = std::string("Vumo ") + m.szModelName + " (" + r.target.address + ")";
        info.model = m.szDriverName;
        info.firmware = r.reading.firmware;
        publisher_->Update(watch::PrinterId(r.target), JsonText(watch::PrinterJson(r, now)), info);
    }
}

// Has no change check of its own; the publisher drops a payload equal to the last one. The JSON is
// passed on as received.
void MqttSink::PublishChange(const std::string& printerId, const std::string& json)
{
    if (!publisher_) return;
    mqtt::PrinterInfo info;
    // The names of the discovery messages come from the object itself.
    const Json j = Json::parse(json, nullptr, false);
    const auto text = [&](const char* key) {
        // contains comes first because operator[] on a const object must not be given a missing
        // key; get would throw on a value that is not a string.
        return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };
    info.name = "Vumo " + text("modelName") + " (" + text("target") + ")";
    info.model = text("modelText");
    info.firmware = text("firmware");
    publisher_->Update(printerId, json, info);
}

void MqttSink::Drain(int ms)
{
    // Belongs before Stop: once disconnected, the publisher's Drain cannot succeed and waits out
    // its full time.
    if (publisher_ && !publisher_->Drain(ms))
        std::fprintf(stderr, "vumoctl: not every printer's state reached the MQTT broker\n");
}

void MqttSink::Stop()
{
    if (publisher_) publisher_->Stop();
}

} // namespace vumoctl
