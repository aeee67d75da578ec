// The watch only looks: its poll, against a simulated printer in this process, reads the
// states the status check reports without sending a command with an effect, over every
// combination of the status bits the check reads and over every code of every message table
// as the record of every alert command (and as the Spc state and the WiFi status word); the
// device file and socket of the poll refuse any frame that carries such a command.
#include "tools/vumoctl/printer_watch.h"
#include "tools/vumoctl/status_look.h"

#include "errors/message_tables.h"
#include "link/cmd_effects.h"
#include "link/cmd_frame.h"
#include "tools/printer-sim/sim_printer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <string>

using namespace vumoctl::watch;
using vumo::link::WORD;
using vumo::sim::ParseResult;
using vumo::sim::SimPrinter;

namespace {

// The bytes of one connection to the simulated printer: each complete frame written is
// answered at once; a read with nothing to give times out at once.
struct SimWire {
    explicit SimWire(SimPrinter& s) : sim(s) { }
    SimPrinter& sim;
    std::vector<uint8_t> in;
    std::deque<uint8_t> out;
    void Take(const uint8_t* data, size_t len)
    {
        in.insert(in.end(), data, data + len);
        for (;;) {
            const ParseResult r = sim.Parse(in.data(), in.size());
            if (r.kind == ParseResult::NeedMore) break;
            if (r.kind == ParseResult::Complete) {
                const auto reply = sim.Reply(r.request);
                out.insert(out.end(), reply.begin(), reply.end());
            }
            in.erase(in.begin(), in.begin() + long(r.consumed));
        }
    }
    uint32_t Give(uint8_t* data, uint32_t len)
    {
        uint32_t n = 0;
        for (; n < len && !out.empty(); ++n) {
            data[n] = out.front();
            out.pop_front();
        }
        return n;
    }
};

class SimDeviceFile final : public vumo::platform::IDeviceFile {
public:
    explicit SimDeviceFile(SimPrinter& sim) : wire_(sim) { }
    uint32_t Open(const std::string&, bool, PathText) override
    {
        open_ = true;
        return 0;
    }
    bool IsOpen() const override { return open_; }
    uintptr_t HandleValue() const override { return open_ ? 7 : 0; }
    vumo::platform::Transfer Write(const uint8_t* data, uint32_t len, uint32_t) override
    {
        wire_.Take(data, len);
        return {vumo::platform::Transfer::Status::Complete, len, 0};
    }
    vumo::platform::Transfer Read(uint8_t* data, uint32_t len, uint32_t) override
    {
        const uint32_t n = wire_.Give(data, len);
        if (n == 0) return {vumo::platform::Transfer::Status::TimedOut, 0, 0};
        return {vumo::platform::Transfer::Status::Complete, n, 0};
    }
    vumo::platform::Transfer ReadStray(uint8_t*, uint32_t, uint32_t) override
    {
        return {vumo::platform::Transfer::Status::TimedOut, 0, 0};
    }
    void CancelIo() override { }
    void Close() override { open_ = false; }

private:
    SimWire wire_;
    bool open_ = false;
};

class SimSocket final : public vumo::platform::ITcpSocket {
public:
    explicit SimSocket(SimPrinter& sim) : wire_(sim) { }
    uint32_t Connect(const std::string&, uint16_t, uint32_t) override
    {
        connected_ = true;
        return 0;
    }
    bool IsConnected() const override { return connected_; }
    uint32_t SetSendTimeout(uint32_t) override { return 0; }
    uint32_t SetBufferSizes(uint32_t) override { return 0; }
    bool WaitReadable(uint32_t) override { return !wire_.out.empty(); }
    bool WaitStray(uint32_t) override { return false; }
    int32_t Send(const uint8_t* data, uint32_t len, uint32_t&) override
    {
        wire_.Take(data, len);
        return int32_t(len);
    }
    int32_t Recv(uint8_t* data, uint32_t len, uint32_t&) override { return int32_t(wire_.Give(data, len)); }
    vumo::platform::SocketCloseReport Close() override
    {
        vumo::platform::SocketCloseReport r;
        r.wasOpen = connected_;
        connected_ = false;
        return r;
    }

private:
    SimWire wire_;
    bool connected_ = false;
};

struct LookFixture : ::testing::Test {
    SimPrinter sim;
    PollOptions options;
    void SetUp() override
    {
        const std::string locks = ::testing::TempDir() + "status_look_locks";
        std::system(("mkdir -p " + locks).c_str());
        setenv("VUMO_LOCK_DIR", locks.c_str(), 1);
        options.firmware = false;
        options.counter = false;
        options.timeoutMs = 50;
        options.deviceFiles = [this] { return std::make_unique<SimDeviceFile>(sim); };
        options.tcpSockets = [this] { return std::make_unique<SimSocket>(sim); };
    }
    Reading Poll(int model)
    {
        sim.SetModel(model);
        sim.history.clear();
        refused = RefusedEffectFrames();
        // Card and roll printers on USB; the WiFi-channel models over the network.
        const Target t = sim.state.wifi ? Target(Kind::Network, "127.0.0.1:9100", DWORD(model))
                                        : Target(Kind::Usb, "/dev/usb/lp0", DWORD(model));
        return PollPrinter(t, options);
    }
    unsigned long refused = 0; // the guard's count when the last poll began
    // The commands of the last poll that have an effect ("0x0301:02" ...), and those the
    // poll's device file or socket had to refuse; empty when none.
    std::string EffectsSent() const
    {
        std::string effects;
        if (RefusedEffectFrames() != refused) effects = "(refused on the wire) ";
        for (const auto& h : sim.history) {
            if (h.empty() || h[0] == 'w') continue; // the WiFi envelope's own commands
            const WORD cmd = WORD(std::strtoul(h.c_str(), nullptr, 16));
            if (vumo::link::IsEffectCommand(cmd)) effects += h + " ";
        }
        return effects;
    }
    static std::vector<uint8_t> Record(uint32_t code)
    {
        return {1, uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code), 0, 0, 0, 0, 0, 0};
    }
};

// The states the status check reports, read without its resume.
TEST_F(LookFixture, ReadsWhatTheStatusCheckReportsAndSendsNoEffect)
{
    struct Case {
        const char* what;
        int model;
        uint8_t s0, s1, s2;
        uint16_t alert;
        std::vector<uint8_t> record;
        State state;
        DWORD code;
    } cases[] = {
        {"all clear", 35, 0, 0, 0, 0, {}, State::Ready, 0},
        {"busy is no error", 35, 0x81, 0, 0, 0, {}, State::Busy, 0},
        {"0x0407 with 0x0301FE: the check would resume", 35, 0, 0, 0x02, 0x0407, Record(0x0301FE), State::Error,
         0x0301FE},
        {"the same on a card printer", 20, 0, 0, 0x02, 0x0407, Record(0x0301FE), State::Error, 0x0301FE},
        {"0x0408 jam", 47, 0, 0, 0x04, 0x0408, Record(0x030000), State::Error, 0x030000},
        {"0x0405 card jam", 50, 0, 0x02, 0, 0x0405, Record(0x050000), State::Error, 0x050000},
        {"model 66 ignores 0x0500FE", 66, 0, 0x02, 0, 0x0405, Record(0x0500FE), State::Ready, 0},
        {"model 49 error number in hex text", 49, 0, 0x02, 0, 0x0405,
         std::vector<uint8_t>{1, 2, 0, 0, 4, '0', '3', '0', '1'}, State::Error, 0x0301},
        {"0x0403 masked with 0x80FF", 35, 0, 0x08, 0, 0x0403, Record(0x128008), State::Error, 0x8008},
        {"ribbon panel M: print fail", 35, 0, 0x02, 0, 0x0405, std::vector<uint8_t>{1, 8, 1, 3, 1, 'M', 0, 0, 0, 0},
         State::Error, 0x080105},
        {"ribbon information is no error", 35, 0, 0x01, 0, 0x040A, Record(0x080007), State::Ready, 0},
        {"state 0x04: 3115, no error", 35, 0x04, 0, 0, 0, {}, State::Ready, 0},
        {"state 0x08: 30016", 35, 0x08, 0, 0, 0, {}, State::Error, 30016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.state = {};
        sim.state.status[0] = c.s0;
        sim.state.status[1] = c.s1;
        sim.state.status[2] = c.s2;
        if (c.alert) sim.state.alerts[c.alert] = c.record;
        const Reading r = Poll(c.model);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(EffectsSent(), "");
    }
}

// Every combination of the status bits the check reads, every alert answering the record
// after which the check resumes, on a roll printer; the alert bits with the state bits that
// end the check on a card printer; the WiFi channel's status words on a WiFi printer.
TEST_F(LookFixture, NoEffectOverEveryStatusCombination)
{
    const uint8_t s0Bits[] = {0x01, 0x04, 0x08, 0x20, 0x40, 0x80};
    const uint8_t s1Bits[] = {0x01, 0x02, 0x08};
    const uint8_t s2Bits[] = {0x02, 0x04, 0x08};
    const unsigned long refusedBefore = RefusedEffectFrames();
    // Bits 0 to 5: S0, 6 to 8: S1, 9 to 11: S2.
    const std::pair<int, unsigned> runs[] = {{35, 0xFFF}, {50, 0xE0E}, {77, 0x03F}};
    for (const auto& [model, mask] : runs) {
        for (unsigned combo = 0; combo < (1u << 12); ++combo) {
            if ((combo & mask) != combo) continue;
            sim.state = {};
            for (unsigned b = 0; b < 12; ++b) {
                if (!(combo & (1u << b))) continue;
                if (b < 6)
                    sim.state.status[0] |= s0Bits[b];
                else if (b < 9)
                    sim.state.status[1] |= s1Bits[b - 6];
                else
                    sim.state.status[2] |= s2Bits[b - 9];
            }
            for (uint16_t a : {0x0403, 0x0405, 0x0406, 0x0407, 0x0408, 0x040A}) sim.state.alerts[a] = Record(0x0301FE);
            sim.state.wifiStatus = uint16_t(combo);
            Poll(model);
            ASSERT_EQ(EffectsSent(), "") << "model " << model << " status " << std::hex << combo;
        }
    }
    EXPECT_EQ(RefusedEffectFrames(), refusedBefore); // the guard never had to act
}

// Every code of every message table as the record of every alert command, on a model that
// reads that table; as the Spc state on the Spc models; as the WiFi status word.
TEST_F(LookFixture, NoEffectOverEveryCatalogueCode)
{
    using vumo::errors::MessageTable;
    const std::pair<MessageTable, int> tableModel[] = {
        {MessageTable::A, 5},  {MessageTable::B, 25}, {MessageTable::K, 50}, {MessageTable::K, 20},
        {MessageTable::D, 39}, {MessageTable::E, 71}, {MessageTable::F, 35}, {MessageTable::F, 49},
        {MessageTable::G, 75}, {MessageTable::B, 77},
    };
    struct Alert {
        uint16_t cmd;
        uint8_t s1, s2;
    } alerts[] = {{0x0407, 0, 0x02}, {0x0408, 0, 0x04}, {0x0406, 0, 0x08},
                  {0x0405, 0x02, 0}, {0x0403, 0x08, 0}, {0x040A, 0x01, 0}};
    size_t polls = 0, errors = 0;
    for (const auto& [table, model] : tableModel) {
        for (const auto& row : vumo::errors::MessageTableRows(table)) {
            if (row.code == vumo::errors::kEndRowCode) continue;
            sim.state = {};
            if (vumo::link::IsSpcModel(DWORD(model))) {
                sim.state.spcState = uint16_t(row.code);
                const Reading r = Poll(model);
                ASSERT_EQ(EffectsSent(), "") << model << " " << std::hex << row.code;
                ++polls;
                errors += r.state == State::Error;
                continue;
            }
            sim.state.wifiStatus = uint16_t(row.code);
            for (const auto& a : alerts) {
                sim.state.status[1] = a.s1;
                sim.state.status[2] = a.s2;
                sim.state.alerts.clear();
                sim.state.alerts[a.cmd] = Record(row.code);
                const Reading r = Poll(model);
                ASSERT_EQ(EffectsSent(), "") << model << " " << std::hex << a.cmd << " " << row.code;
                ++polls;
                errors += r.state == State::Error;
            }
        }
    }
    EXPECT_GT(polls, 5000u);
    EXPECT_GT(errors, polls / 2); // the records were read as errors, not skipped
}

// The device file and socket of the poll let no effect frame out, also inside the WiFi
// envelope and after padding; reading frames pass.
TEST_F(LookFixture, GuardRefusesEffectFramesOnTheWire)
{
    for (WORD cmd : {0x0301, 0xE006, 0xE007, 0xE013, 0xE029, 0xE032, 0xE034}) {
        const uint8_t para = 2;
        const auto frame = vumo::link::BuildStdFrame(cmd, vumo::link::FRAME_FLAG_RESPONSE, &para, 1);
        EXPECT_TRUE(CarriesEffectFrame(frame.data(), frame.size())) << std::hex << cmd;
        auto wifi = vumo::link::BuildWifiEnvelope(0x0000, {}, frame.data(), frame.size());
        EXPECT_TRUE(CarriesEffectFrame(wifi.data(), wifi.size())) << std::hex << cmd;
        const auto noAnswer = vumo::link::BuildStdFrame(cmd, vumo::link::FRAME_FLAG_NO_RESPONSE, nullptr, 0);
        EXPECT_TRUE(CarriesEffectFrame(noAnswer.data(), noAnswer.size())) << std::hex << cmd;
    }
    for (WORD cmd : {0x0400, 0x0403, 0x0405, 0x0407, 0x040A, 0x0503, 0x0100, 0x8009}) {
        const auto frame = vumo::link::BuildCommand0Frame(cmd, true);
        EXPECT_FALSE(CarriesEffectFrame(frame.data(), frame.size())) << std::hex << cmd;
    }

    // Through the poll's own device file: the frame never reaches the printer.
    sim.SetModel(35);
    uint32_t openError = 99;
    auto file = LookOnlyDeviceFile(std::make_unique<SimDeviceFile>(sim), openError);
    EXPECT_EQ(file->Open("/dev/usb/lp0", true, vumo::platform::IDeviceFile::PathText::Ansi), 0u);
    EXPECT_EQ(openError, 0u);
    const unsigned long before = RefusedEffectFrames();
    const uint8_t para = 2;
    const auto resume = vumo::link::BuildStdFrame(0x0301, vumo::link::FRAME_FLAG_RESPONSE, &para, 1);
    EXPECT_EQ(file->Write(resume.data(), uint32_t(resume.size()), 100).status,
              vumo::platform::Transfer::Status::NotStarted);
    const auto status = vumo::link::BuildCommand0Frame(0x0400, true);
    EXPECT_EQ(file->Write(status.data(), uint32_t(status.size()), 100).status,
              vumo::platform::Transfer::Status::Complete);
    EXPECT_EQ(sim.history, std::vector<std::string>{"0x0400"});
    EXPECT_EQ(RefusedEffectFrames(), before + 1);

    uint32_t connectError = 99;
    auto socket = LookOnlySocket(std::make_unique<SimSocket>(sim), connectError);
    EXPECT_EQ(socket->Connect("127.0.0.1", 9100, 100), 0u);
    EXPECT_EQ(connectError, 0u);
    uint32_t err = 0;
    EXPECT_EQ(socket->Send(resume.data(), uint32_t(resume.size()), err), -1);
    EXPECT_EQ(err, 10013u);
    EXPECT_EQ(sim.history.size(), 1u);
}

} // namespace
