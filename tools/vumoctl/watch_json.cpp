// The watch's identity, state word and JSON object of one printer.
#include "tools/vumoctl/watch_json.h"

#include "link/model_catalogue.h"

#include <cstdio>

namespace vumoctl::watch {

namespace {

std::string Hex8(DWORD v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
    return buf;
}

Json TextOrNull(const std::string& s)
{
    return s.empty() ? Json(nullptr) : Json(s);
}

} // namespace

std::string PrinterId(const Target& target)
{
    if (target.kind == Kind::Network) return target.address;
    if (!target.serial.empty()) return "usb:" + target.serial;
    if (!target.usbPort.empty()) return "usb-port:" + target.usbPort;
    return "usb-file:" + target.address;
}

const char* StateWord(const Row& row)
{
    return row.polled ? StateName(row.reading.state) : StateName(State::Unknown);
}

std::string ChangeKey(const Row& r)
{
    return std::string(StateWord(r)) + "|" + std::to_string(r.reading.code) + "|" + r.target.address + "|" +
        r.reading.firmware + "|" + (r.reading.inUse ? "in use" : "");
}

Json PrinterJson(const Row& row, const std::string& now)
{
    const auto& m = vumo::link::GetModelInfo(row.target.model);
    const Reading& r = row.reading;
    const bool read = row.polled && r.state != State::Unknown;
    const bool gone = read && r.state == State::Gone;
    const bool answered = read && !gone && !r.inUse;
    Json j = Json::object();
    j["time"] = now;
    j["printer"] = row.number;
    j["id"] = PrinterId(row.target);
    j["kind"] = row.target.kind == Kind::Usb ? "usb" : "network";
    j["target"] = row.target.address;
    j["model"] = row.target.model;
    j["modelName"] = m.szModelName;
    j["modelText"] = m.szDriverName;
    j["firmware"] = TextOrNull(r.firmware);
    j["state"] = StateWord(row);
    j["since"] = read ? TextOrNull(row.since) : Json(nullptr);
    j["code"] = read && r.state == State::Error ? Json(Hex8(r.code)) : Json(nullptr);
    j["headline"] = row.headline;
    j["advice"] = row.advice;
    j["reasons"] = row.reasons;
    if (gone && r.source != FailureSource::None)
        j["failure"] = {
            {"reason", FailureReason(r.source, r.code)}, {"source", FailureSourceName(r.source)}, {"code", r.code}};
    else
        j["failure"] = nullptr;
    j["inUse"] = read && r.inUse;
    j["ribbon"] = answered ? TextOrNull(r.ribbon) : Json(nullptr);
    j["counter"] = answered && r.hasCounter ? Json(r.counter) : Json(nullptr);
    j["jobs"] = answered && r.hasJobs ? Json(r.jobs) : Json(nullptr);
    return j;
}

Json TargetJson(const Target& target)
{
    const auto& m = vumo::link::GetModelInfo(target.model);
    Json j = Json::object();
    j["kind"] = target.kind == Kind::Usb ? "usb" : "network";
    j["target"] = target.address;
    j["id"] = PrinterId(target);
    j["model"] = target.model;
    j["modelName"] = m.szModelName;
    j["modelText"] = m.szDriverName;
    if (target.kind == Kind::Usb) {
        j["serial"] = TextOrNull(target.serial);
        j["usbPort"] = TextOrNull(target.usbPort);
    }
    return j;
}

} // namespace vumoctl::watch
