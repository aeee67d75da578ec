// The printer watch without printers: addresses and address files, the USB printers of an
// enumeration, the state keywords, headlines in a translation, the JSON line, the table, and
// the watcher's rows (vanish, return on a new device file, a new printer, a slow printer that
// delays no other, the bound on threads) over a scripted poll.
#include "tools/vumoctl/printer_watch.h"
#include "tools/vumoctl/watch_json.h"

#include "errors/message_tables.h"
#include "tests/support/fake_device_enum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vumoctl::watch;

namespace {

TEST(WatchAddress, AddressesAndTheirDefaults)
{
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        // In the rejected rows the address and the model are fillers, since the loop moves on
        // before comparing them.
        DWORD model;
    } cases[] = {
        {"192.168.1.20", true, "192.168.1.20:9100", 50},
        {"192.168.1.20:9101", true, "192.168.1.20:9101", 50},
        {"10.0.0.7/35", true, "10.0.0.7:9100", 35},
        {"10.0.0.7/77", true, "10.0.0.7:54321", 77}, // a model whose standard port is 54321
        {"10.0.0.7:9100/77", true, "10.0.0.7:9100", 77},
        {"", false, "", 0},
        {"printer.local", false, "", 0},
        {"1.2.3", false, "", 0},
        {"1.2.3.4.5", false, "", 0},
        {"1.2.3.256", false, "", 0},
        {"1.2.3.4:0", false, "", 0},
        {"1.2.3.4:65536", false, "", 0},
        {"1.2.3.4:", false, "", 0},
        {"1.2.3.4/0", false, "", 0},
        {"1.2.3.4/83", false, "", 0},
        {"1.2.3.4/x", false, "", 0},
        {"1.2.3.4:99999999999999999999", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Target t;
        std::string error;
        // The parser's message is streamed so that a row rejected by mistake shows its reason. A
        // mismatch here ends the whole test, because the target could not be relied on afterwards.
        ASSERT_EQ(ParseAddress(c.text, t, error), c.ok) << error;
        if (!c.ok) {
            // A rejection must come with a text, since the caller has nothing else to show the
            // user.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(t.kind, Kind::Network);
        EXPECT_EQ(t.address, c.address);
        EXPECT_EQ(t.model, c.model);
    }
}

TEST(WatchAddress, AddressFileSkipsCommentsAndReportsBadLines)
{
    std::vector<std::string> errors;
    // The input also covers blanks around an entry, a carriage return before the newline, a
    // comment after a tab, and a last line without a newline. A bad line is reported and skipped,
    // and the lines after it are still read.
    const auto targets = ParseAddressList(
        "# booth printers\n  10.0.0.1/35  \r\n\nbogus\n10.0.0.2:9200\n\t# the desk\n10.0.0.3/99", errors);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].address, "10.0.0.1:9100");
    EXPECT_EQ(targets[0].model, 35u);
    EXPECT_EQ(targets[1].address, "10.0.0.2:9200");
    ASSERT_EQ(errors.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this checks the prefix and
    // leaves the wording after it open.
    EXPECT_EQ(errors[0].rfind("line 4: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("line 7: ", 0), 0u) << errors[1];
}

// The watcher reads the address file at every refresh but says what is wrong with it once,
// and again only when it comes back; the file's bare addresses take the default model.
TEST(WatchAddress, AddressFileComplaintsOnceEach)
{
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const fs::path file = fs::temp_directory_path() / ("watch_addresses_" + std::to_string(getpid()));
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the watcher reads it. Opening it again further down truncates the file, so each write
    // replaces the whole list.
    std::ofstream(file) << "10.0.0.1\nbogus\n";
    vumo::test::FakeDeviceEnum devices;
    WatchOptions opt;
    opt.devices = &devices;
    opt.addressFile = file.string();
    opt.defaultModel = 35;
    // The scripted poller answers with a default Reading, so no connection is tried to the
    // addresses in the file.
    opt.poller = [](const Target&, const PollOptions&) { return Reading{}; };
    Watcher w(opt);
    const auto first = w.Refresh();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], file.string() + ": line 2: not an IPv4 address (HOST[:PORT][/MODEL]): bogus");
    EXPECT_TRUE(w.Refresh().empty());
    EXPECT_TRUE(w.Refresh().empty());
    // The corrected file must be seen by a Refresh of its own: that is what makes the watcher
    // forget the complaint, so that the same bad line counts as new afterwards.
    std::ofstream(file) << "10.0.0.1\n";
    EXPECT_TRUE(w.Refresh().empty());
    std::ofstream(file) << "10.0.0.1\nbogus\n";
    EXPECT_EQ(w.Refresh().size(), 1u); // back again: said again
    const auto rows = w.Snapshot();
    // The good address was read at each of the five refreshes and still has a single row, and the
    // bad line never got one.
    ASSERT_EQ(rows.size(), 1u);
    // 35 comes from defaultModel. ParseAddress with no other default would have given 50.
    EXPECT_EQ(rows[0].target.model, 35u);
    w.Stop();
    fs::remove(file);
}

// A printer is recognised by its vendor and product ids. The broken entry sits between good ones
// to show that the enumeration goes on past an index it cannot describe; if it stopped there, the
// second printer would be lost.
TEST(WatchUsb, PrintersOfTheCatalogueByVidPid)
{
    vumo::test::FakeDeviceEnum devices;
    devices.Add(0x0D16, 0x010E, "A"); // model 35
    devices.AddBroken();              // an index the system failed to describe
    devices.Add(0x0D16, 0x7777, "B"); // not in the catalogue
    devices.Add(0x0D16, 0x0101, "C"); // model 5
    // The broken entry takes index 1, so the three described devices are at 0, 2 and 3. The one at
    // 2 keeps its path, as it is not expected among the targets.
    devices.interfaces[0].path = "/dev/usb/lp0";
    devices.interfaces[3].path = "/dev/usb/lp3";
    std::vector<std::string> unknown;
    const auto targets = ListUsbPrinters(devices, &unknown);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].kind, Kind::Usb);
    EXPECT_EQ(targets[0].address, "/dev/usb/lp0");
    EXPECT_EQ(targets[0].model, 35u);
    EXPECT_EQ(targets[0].Label(), "lp0");
    EXPECT_EQ(targets[1].model, 5u);
    // A device that is not in the catalogue is handed back by its instance id, so the caller can
    // tell the user about it. The broken entry is not listed here, as it has no ids to show.
    EXPECT_EQ(unknown, std::vector<std::string>{"USB\\VID_0D16&PID_7777\\B"});

    devices.failWith = 13; // the list cannot be read: no printers, no crash
    EXPECT_TRUE(ListUsbPrinters(devices).empty());
}

// Builds a reading from the three fields that the keywords depend on here and leaves the rest at
// their defaults.
Reading ReadingOf(State state, DWORD code = 0, FailureSource source = FailureSource::None)
{
    Reading r;
    r.state = state;
    r.code = code;
    r.source = source;
    return r;
}

// The model is part of the key because the same code means different things in different message
// tables: 0x00000301 is an empty ribbon on models 35 and 50 but a sensor error on 39, which gives
// "other". An unknown state gives no keyword at all, which differs from "none", the answer for a
// printer that is working.
TEST(WatchReasons, StatesAndErrorCodesToStateKeywords)
{
    using K = std::vector<std::string>;
    struct Case {
        DWORD model;
        Reading reading;
        // The lists are compared in order, so a reading with two conditions must give its keywords
        // in the order written here, for example "offline-report" before "timed-out".
        K keywords;
    } cases[] = {
        {35, ReadingOf(State::Ready), {"none"}},
        {35, ReadingOf(State::Printing), {"none"}},
        {35, ReadingOf(State::Busy), {"none"}},
        {35, ReadingOf(State::Unknown), {}},
        {35, ReadingOf(State::Gone, 10061, FailureSource::Socket), {"offline-report"}},
        {35, ReadingOf(State::Gone, 10035, FailureSource::Socket), {"offline-report", "timed-out"}},
        {35, ReadingOf(State::Gone, 0x27, FailureSource::Link), {"offline-report", "timed-out"}},
        {5, ReadingOf(State::Gone, 2, FailureSource::DeviceFile), {"offline-report"}},
        {35, ReadingOf(State::Error, 0x00000080), {"offline-report"}},
        {35, ReadingOf(State::Error, 0x00000022), {"offline-report"}}, // the status reply was missing
        {35, ReadingOf(State::Error, 0x00030000), {"media-jam-error"}},
        {50, ReadingOf(State::Error, 0x00030000), {"media-jam-error"}},           // Card jam in card path.
        {35, ReadingOf(State::Error, 0x0003000F), {"media-jam-error"}},           // Paper Jam! / no response
        {35, ReadingOf(State::Error, 0x00030001), {"other"}},                     // SRAM error!
        {35, ReadingOf(State::Error, 0x00080105), {"marker-supply-empty-error"}}, // ribbon panel C, M, O
        {35, ReadingOf(State::Error, 0x00080103), {"marker-supply-empty-error"}},
        {50, ReadingOf(State::Error, 0x00000301), {"marker-supply-empty-error"}}, // K: 0301 Ribbon out.
        {35, ReadingOf(State::Error, 0x00000301), {"marker-supply-empty-error"}}, // F: 0301 Ribbon out 02.
        {39, ReadingOf(State::Error, 0x00000301), {"other"}},                     // D: Sensor Error 01.
        {75, ReadingOf(State::Error, 0x00000303), {"marker-supply-empty-error"}}, // G: Ribbon Out 03.
        {50, ReadingOf(State::Error, 0x00000303), {"other"}},                     // K: 0303 Print fail.
        {71, ReadingOf(State::Error, 0x00000604), {"marker-supply-empty-error"}}, // E: Ribbon Empty.
        {35, ReadingOf(State::Error, 0x00000401), {"media-empty-error"}},         // F: 0401 Paper out 02.
        {39, ReadingOf(State::Error, 0x00000401), {"other"}},                     // D: TempSensErr 01.
        {5, ReadingOf(State::Error, 0x00000008), {"input-tray-missing"}},         // A: Tray missing!
        {35, ReadingOf(State::Error, 0x00000008), {"input-tray-missing"}},        // F: Paper box missing!
        {35, ReadingOf(State::Error, 0x00008008), {"input-tray-missing"}},
        {35, ReadingOf(State::Error, 0x00008000), {"media-empty-error"}},
        {25, ReadingOf(State::Error, 0x00000100), {"cover-open-error", "marker-supply-empty-error"}},
        {35, ReadingOf(State::Error, 0x00000100), {"cover-open-error"}},
        {75, ReadingOf(State::Error, 0x00000102), {"door-open-error"}}, // 0102 Jam door is open.
        {35, ReadingOf(State::Error, 0x00050001), {"cover-open-error", "door-open-error"}},
        {50, ReadingOf(State::Error, 0x00050001), {"door-open-error"}},
        {50, ReadingOf(State::Error, 0x00050401), {"output-area-full-error"}}, // Rejected box full.
        {50, ReadingOf(State::Error, 0x000501FE), {"other"}},                  // Ribbon sensors need calibrated.
        {35, ReadingOf(State::Error, 0x00007539), {"paused"}},
        {35, ReadingOf(State::Error, 0x00007540), {"paused"}},
        {50, ReadingOf(State::Error, 0x00007540), {"paused"}}, // Printer is locked.
        {35, ReadingOf(State::Error, 0x12345678), {"other"}},  // no row
    };
    for (const auto& c : cases) {
        // The trace shows the code in decimal, so the row with 0x00030000 appears as 196608.
        SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.reading.code));
        EXPECT_EQ(StateReasons(c.model, c.reading), c.keywords);
    }
}

// Every row of every table that names a ribbon, paper, tray, cover, door or jam condition
// gets a keyword other than "other"; the rows that name such a word without such a condition
// are these.
TEST(WatchReasons, EveryTableNamesItsConditions)
{
    using vumo::errors::MessageTable;
    // ErrorKeywords takes a model and not a table, so each table is reached through one model that
    // uses it. A new table needs a pair here, or its rows go unchecked.
    const std::pair<MessageTable, DWORD> tableModel[] = {
        {MessageTable::A, 5},  {MessageTable::B, 25}, {MessageTable::K, 50}, {MessageTable::D, 39},
        {MessageTable::E, 71}, {MessageTable::F, 35}, {MessageTable::G, 75},
    };
    // These are compared with the message exactly as the table spells it, capitals and punctuation
    // included. If a message is reworded in a table, its entry here must follow, or the row is
    // reported as missed.
    const std::set<std::string> noCondition = {
        "Ribbon sensors need calibrated.",           "Ribbon IC R/W error.",
        "Ribbon IC R/W error in slave printer.",     "Ribbon is just inserted.",
        "Ribbon is just inserted in slave printer.", "Paper jam occurred and removed successfully!",
        "Not support to query paper cassette type.", "Not support to query paper box type.",
    };
    // The failing rows are gathered into one text and compared at the end, so a single run lists
    // them all instead of stopping at the first.
    std::string missed;
    size_t named = 0;
    for (const auto& [table, model] : tableModel) {
        for (const auto& row : vumo::errors::MessageTableRows(table)) {
            // Code 0 and the end marker are not error conditions, so they take no part in the
            // count or the check.
            if (row.code == 0 || row.code == vumo::errors::kEndRowCode) continue;
            // The advice may be null and must not reach std::string in that case. It is searched
            // along with the message because a condition is sometimes named only there.
            std::string text = std::string(row.message) + " " + (row.advice ? row.advice : "");
            // The cast is needed because std::tolower is undefined for negative values, which a
            // plain char holding a byte above 0x7F can have.
            for (auto& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            bool names = false;
            // This is a substring search, so a longer word that contains one of these also counts.
            // Such a row either gets a keyword or has to be listed in noCondition.
            for (const char* word : {"ribbon", "paper", "tray", "cover", "door", "jam"})
                names = names || text.find(word) != std::string::npos;
            if (!names || noCondition.count(row.message)) continue;
            ++named;
            const auto k = ErrorKeywords(model, row.code);
            // A row is missed when "other" is its sole keyword.
            if (k == std::vector<std::string>{"other"}) {
                char code[16];
                std::snprintf(code, sizeof code, "0x%08X", unsigned(row.code));
                missed += std::string(1, vumo::errors::MessageTableLetter(table)) + " " + code + " " + row.message +
                    " | " + (row.advice ? row.advice : "") + "\n";
            }
        }
    }
    EXPECT_EQ(missed, "");
    // The lower bound keeps the test from passing on nothing: with empty tables, or with a word
    // search that never matches, missed would be empty as well.
    EXPECT_GT(named, 300u);
}

// A code without a row gives an empty headline. With a language, the English message is the key
// looked up in the translation file, and the English text is also the fallback when either the key
// or the file is absent.
TEST(WatchHeadline, CatalogueTextInTheChosenLanguage)
{
    EXPECT_EQ(ErrorHeadline(35, 0x00030000, "", ""), "Paper Jam!");
    EXPECT_EQ(ErrorHeadline(35, 0x12345678, "", ""), "");

    const fs::path dir = fs::temp_directory_path() / ("watch_lang_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The file name is "vm", the three-letter language and "qat.ini". Only one message is
    // translated, so the next lines can tell a missing key from a missing file.
    std::ofstream(dir / "vmgerqat.ini") << "[LANGUAGE_MONITOR]\nPaper Jam!=Papierstau!\n";
    EXPECT_EQ(ErrorHeadline(35, 0x00030000, "ger", dir.string()), "Papierstau!");
    EXPECT_EQ(ErrorHeadline(35, 0x00080103, "ger", dir.string()), "Out of ribbon!"); // no translation: English
    EXPECT_EQ(ErrorHeadline(35, 0x00030000, "fra", dir.string()), "Paper Jam!");     // no file: English
    fs::remove_all(dir);
}

TEST(WatchHeadline, TranslationFilesAreReadInTheLanguagesCodePage)
{
    // The status monitor's files are written in each language's ANSI code page; the watch shows
    // (and prints as JSON) their text as UTF-8.
    const fs::path dir = fs::temp_directory_path() / ("watch_cp_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const struct {
        const char* lang;
        // Some literals below are split after a hex escape because the escape takes in all hex
        // digits that follow: "\xFC" directly before "ckw" would swallow the "c". For German, the
        // single byte FC has to come out as the two bytes C3 BC.
        std::string fileBytes, utf8;
    } cases[] = {
        {"ger",
         "Papierstau r\xFC"
         "ckw\xE4rts!",
         "Papierstau r\xC3\xBC"
         "ckw\xC3\xA4rts!"},
        {"pol",
         "Zaci\xEA"
         "cie papieru!",
         "Zaci\xC4\x99"
         "cie papieru!"},
        {"rus", "\xC7\xE0\xEC\xFF\xF2\xE8\xE5!", "\xD0\x97\xD0\xB0\xD0\xBC\xD1\x8F\xD1\x82\xD0\xB8\xD0\xB5!"},
        {"jpn", "\x97\x70\x8E\x86\x8B\x6C\x82\xDC\x82\xE8!",
         "\xE7\x94\xA8\xE7\xB4\x99\xE8\xA9\xB0\xE3\x81\xBE\xE3\x82\x8A!"},
    };
    for (const auto& c : cases) {
        // The bytes are written in binary mode and with CR LF line ends. The carriage return must
        // not turn up at the end of the headline, which the exact comparison would show.
        std::ofstream(dir / (std::string("vm") + c.lang + "qat.ini"), std::ios::binary)
            << "[LANGUAGE_MONITOR]\r\nPaper Jam!=" << c.fileBytes << "\r\n";
        // The code page follows from the language alone, since nothing in the file names it. The
        // same loop therefore fails if one code page is used for all four.
        EXPECT_EQ(ErrorHeadline(35, 0x00030000, c.lang, dir.string()), c.utf8) << c.lang;
    }
    fs::remove_all(dir);
}

// A network printer in error with all its optional values filled in, shared by the output tests.
// The quotes in the headline are there to exercise escaping in JSON. Tests that need other
// keywords or an advice change their own copy.
Row JamRow()
{
    Row row;
    row.number = 2;
    row.target = {Kind::Network, "127.0.0.1:9100", 35};
    row.polled = true;
    row.reading.state = State::Error;
    row.reading.code = 0x00030000;
    row.reading.firmware = "2.05 GB";
    row.reading.ribbon = "Y";
    // The counter and the jobs each have a flag because 0 is a valid value. Without the flag a
    // value is shown as absent: null in JSON, a dash in the table.
    row.reading.hasCounter = true;
    row.reading.counter = 1234;
    row.reading.hasJobs = true;
    row.reading.jobs = 1;
    row.headline = "Paper \"Jam\"!";
    row.reasons = {"media-jam"};
    row.since = "2026-12-15T19:40:02Z";
    return row;
}

// The whole line is compared, so the names, the order of the fields, the spacing and the use of
// null are all fixed for programs that read this output.
TEST(WatchOutput, PrinterJsonLine)
{
    EXPECT_EQ(vumoctl::JsonText(PrinterJson(JamRow(), "2026-12-15T19:40:03Z")),
              "{\"time\": \"2026-12-15T19:40:03Z\", \"printer\": 2, \"id\": \"127.0.0.1:9100\", \"kind\": \"network\", "
              "\"target\": \"127.0.0.1:9100\", \"model\": 35, \"modelName\": \"M35\", \"modelText\": \"Vumo Series "
              "FAP\", \"firmware\": \"2.05 GB\", \"state\": \"error\", \"since\": \"2026-12-15T19:40:02Z\", \"code\": "
              "\"0x00030000\", \"headline\": \"Paper \\\"Jam\\\"!\", \"advice\": \"\", \"reasons\": [\"media-jam\"], "
              "\"failure\": null, \"inUse\": false, \"ribbon\": \"Y\", \"counter\": 1234, \"jobs\": 1}");
    Row gone;
    gone.number = 1;
    // The fourth field is empty and the fifth holds the USB port, so the id is built from the port
    // as "usb-port:1-1.2". The id stays apart from the device file, which appears as the target.
    gone.target = {Kind::Usb, "/dev/usb/lp0", 5, "", "1-1.2"};
    gone.polled = true;
    // The state is left at its default, which is printed as "gone". The number is then an errno
    // and not a printer error, so "code" is null and 2 appears under "failure" with its source.
    gone.reading.code = 2;
    gone.reading.source = FailureSource::DeviceFile;
    gone.reasons = {"offline"};
    gone.since = "2026-12-15T19:40:01Z";
    EXPECT_EQ(vumoctl::JsonText(PrinterJson(gone, "2026-12-15T19:40:03Z")),
              "{\"time\": \"2026-12-15T19:40:03Z\", \"printer\": 1, \"id\": \"usb-port:1-1.2\", \"kind\": \"usb\", "
              "\"target\": \"/dev/usb/lp0\", \"model\": 5, \"modelName\": \"M05\", \"modelText\": \"Vumo Model M05\", "
              "\"firmware\": null, \"state\": \"gone\", \"since\": \"2026-12-15T19:40:01Z\", \"code\": null, "
              "\"headline\": \"\", \"advice\": \"\", \"reasons\": [\"offline\"], \"failure\": {\"reason\": "
              "\"no-such-device\", \"source\": \"errno\", \"code\": 2}, \"inUse\": false, \"ribbon\": null, "
              "\"counter\": null, \"jobs\": null}");
    EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00Z");
}

// Valid UTF-8 passes through unchanged, DEL included, because JSON does not require it to be
// escaped. Bytes that are not UTF-8 must be replaced, or the line would not be valid JSON text.
TEST(WatchOutput, JsonKeepsUtf8AndReplacesBrokenBytes)
{
    Row row = JamRow();
    row.headline = "Papierstau! \xC3\xBC\xE2\x82\xAC\x7F";         // ü, €, DEL
    row.advice = std::string("Fach \xFC\x01 ") + "\xE2\x82" + "x"; // a Latin-1 byte, a control, a cut sequence
    const std::string line = vumoctl::JsonText(PrinterJson(row, "2026-12-15T19:40:03Z"));
    EXPECT_NE(line.find("\"headline\": \"Papierstau! \xC3\xBC\xE2\x82\xAC\x7F\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"advice\": \"Fach \xEF\xBF\xBD\\u0001 \xEF\xBF\xBDx\""), std::string::npos) << line;
}

// Four rows cover the shapes a line can take: a working printer, one in error with a second line
// for the details, one that is gone with the time instead of the last columns, and one not read
// yet with "...".
TEST(WatchOutput, TableFitsEightyColumnsWithAndWithoutColour)
{
    Row ready;
    ready.number = 1;
    ready.target = {Kind::Usb, "/dev/usb/lp0", 5};
    ready.polled = true;
    ready.reading.state = State::Ready;
    ready.reading.firmware = "1.00";
    // The number of jobs stays 0 and is flagged as known, so the table shows 0 for it, while the
    // counter, which is not flagged, shows a dash.
    ready.reading.hasJobs = true;
    Row gone;
    gone.number = 3;
    gone.target = {Kind::Network, "127.0.0.1:31000", 77};
    gone.polled = true;
    gone.since = "2026-12-15T19:40:01Z";
    Row waiting;
    waiting.number = 4;
    waiting.target = {Kind::Network, "10.0.0.9:9100", 50};
    Row jam = JamRow();
    jam.advice = "Open the cover.";
    const std::vector<Row> rows = {ready, jam, gone, waiting};

    // The numbers are the refresh interval, the width and the height. A height of 0 means no
    // limit, so all the rows are listed in their own order, and the error does not move to the
    // top.
    const auto plain = RenderTable(rows, "2026-12-15T19:40:03Z", 2, 80, 0, false);
    const std::vector<std::string> expected = {
        "vumoctl watch  4 printers  every 2 s  2026-12-15 19:40:03 UTC",
        " # PRINTER         MODEL           FIRMWARE   STATE    RIBBON  COUNTER JOBS",
        " 1 lp0             Vumo Model M05  1.00       ready    -             -    0",
        " 2 127.0.0.1:9100  Vumo Series FAP 2.05 GB    error    Y          1234    1",
        "   0x00030000 Paper \"Jam\"!  Open the cover.  [media-jam]",
        " 3 127.0.0.1:31000 M77             -          gone     since 19:40:01",
        " 4 10.0.0.9:9100   M50             -          ...",
    };
    EXPECT_EQ(plain, expected);
    // size() counts bytes, which equals columns here because all the text in these rows is ASCII.
    for (const auto& l : plain) EXPECT_LE(l.size(), 80u) << l;

    // Colour only on the state word; the visible text is the same.
    const auto colored = RenderTable(rows, "2026-12-15T19:40:03Z", 2, 80, 0, true);
    // The loop below uses one index for both tables, so the line counts must agree before it runs.
    ASSERT_EQ(colored.size(), plain.size());
    // The blanks that pad the word to eight columns stand inside the colour sequence. The columns
    // to the right therefore line up as in the plain table.
    EXPECT_NE(colored[3].find("\x1b[1;31merror   \x1b[0m"), std::string::npos) << colored[3];
    EXPECT_NE(colored[2].find("\x1b[32mready   \x1b[0m"), std::string::npos) << colored[2];
    for (size_t i = 0; i < plain.size(); ++i) {
        std::string visible;
        for (size_t k = 0; k < colored[i].size(); ++k) {
            if (colored[i][k] == '\x1b') {
                // Jumps to the "m" that ends the escape sequence. The loop's own increment then
                // steps past it, so nothing of the sequence reaches the visible text.
                k = colored[i].find('m', k);
                continue;
            }
            visible += colored[i][k];
        }
        // The plain lines carry no trailing blanks, but a coloured line can keep padding in front
        // of its closing sequence, so both are compared without it.
        const size_t end = visible.find_last_not_of(' ');
        visible.resize(end == std::string::npos ? 0 : end + 1);
        EXPECT_EQ(visible, plain[i]);
    }

    // A narrow terminal cuts by visible columns, also inside and after a coloured word.
    for (const auto& l : RenderTable(rows, "2026-12-15T19:40:03Z", 2, 40, 0, false)) EXPECT_LE(l.size(), 40u) << l;
    const auto narrow = RenderTable(rows, "2026-12-15T19:40:03Z", 2, 53, 0, true);
    // The closing sequence must survive the cut. If it were counted as columns or dropped, the
    // colour would run on into whatever the terminal prints next.
    EXPECT_NE(narrow[3].find("\x1b[1;31merror   \x1b[0m"), std::string::npos) << narrow[3];
}

// The printer column holds the whole address; below 51 columns the state stays and the other
// columns give way.
TEST(WatchOutput, TableKeepsWholeAddressesAndTheStateWhenNarrow)
{
    Row a, b;
    a.number = 1;
    a.target = {Kind::Network, "192.168.100.200:9100", 50};
    a.polled = true;
    a.reading.state = State::Ready;
    a.reading.firmware = "1.07";
    // The second printer differs in its last digit, so a column that cut the address would make
    // the two look the same.
    b = a;
    b.number = 2;
    b.target.address = "192.168.100.200:9101";
    b.reading.state = State::Busy;
    // A printer held by another program gives no ribbon, counter or jobs, so a text takes the
    // place of those three columns.
    b.reading.inUse = true;
    const auto wide = RenderTable({a, b}, "2026-12-15T19:40:03Z", 2, 80, 0, false);
    EXPECT_EQ(wide[1], " # PRINTER              MODEL FIRMWARE   STATE    RIBBON  COUNTER JOBS");
    EXPECT_EQ(wide[2], " 1 192.168.100.200:9100 M50   1.07       ready    -             -    -");
    EXPECT_EQ(wide[3], " 2 192.168.100.200:9101 M50   1.07       busy     in use by another program");
    for (size_t width : {50, 40, 32, 28}) {
        const auto lines = RenderTable({a, b}, "2026-12-15T19:40:03Z", 2, width, 0, false);
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), width) << lines[i];
            EXPECT_NE(lines[i].find(i == 1       ? "STATE"
                                        : i == 2 ? "ready"
                                                 : "busy"),
                      std::string::npos)
                << width << ": " << lines[i];
        }
    }
    // At 50 columns the ribbon, the counter and the jobs are dropped together with their heads.
    const auto fifty = RenderTable({a, b}, "2026-12-15T19:40:03Z", 2, 50, 0, false);
    EXPECT_EQ(fifty[1], " # PRINTER              MODEL FIRMWARE   STATE");
    EXPECT_EQ(fifty[2], " 1 192.168.100.200:9100 M50   1.07       ready");
    // At 30 columns the row number, the model and the firmware go as well. The address takes 20
    // columns, a blank and "ready" take 6 more, and the resulting 26 also fit the narrowest width
    // tried above, 28.
    const auto thirty = RenderTable({a, b}, "2026-12-15T19:40:03Z", 2, 30, 0, false);
    EXPECT_EQ(thirty[2], "192.168.100.200:9100 ready");
    EXPECT_EQ(thirty[3], "192.168.100.200:9101 busy"); // the whole address before anything else
}

// A table taller than the terminal: the title, the heads, the printers in error first, then
// as many others as fit, and the count of the rest.
TEST(WatchOutput, TableFitsTheTerminalsHeight)
{
    std::vector<Row> rows;
    for (int i = 1; i <= 21; ++i) {
        Row r;
        r.number = i;
        r.target = {Kind::Network, "10.0.0." + std::to_string(i) + ":9100", 50};
        r.polled = true;
        // Printer 17 is gone so that the summary of the hidden rows has to tell ready printers
        // from the others.
        r.reading.state = i == 17 ? State::Gone : State::Ready;
        r.since = "2026-12-15T19:40:01Z";
        rows.push_back(r);
    }
    // Row numbers start at 1, so index 19 is printer 20.
    rows[19].reading.state = State::Error;
    rows[19].reading.code = 0x00030000;
    rows[19].headline = "Card jam in card path.";
    rows[19].reasons = {"media-jam-error"};
    // Ten lines hold the title, the heads, two lines for printer 20, printers 1 to 5 and the
    // summary. That leaves printers 6 to 19 and 21, which are 15, and 14 of them are ready.
    const auto lines = RenderTable(rows, "2026-12-15T19:40:03Z", 2, 80, 10, false);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "vumoctl watch  21 printers  every 2 s  2026-12-15 19:40:03 UTC");
    EXPECT_EQ(lines[2], "20 10.0.0.20:9100 M50   -          error    -             -    -");
    EXPECT_EQ(lines[3], "   0x00030000 Card jam in card path.  [media-jam-error]");
    EXPECT_EQ(lines[4], " 1 10.0.0.1:9100  M50   -          ready    -             -    -");
    EXPECT_EQ(lines[8], " 5 10.0.0.5:9100  M50   -          ready    -             -    -");
    EXPECT_EQ(lines[9], "   and 15 more (14 ready)"); // printer 17 is gone
    // With no limit on the height there are two lines on top, one for each of the 21 printers and
    // one for the details of the error.
    EXPECT_EQ(RenderTable(rows, "2026-12-15T19:40:03Z", 2, 80, 0, false).size(), 2u + 21 + 1);
}

// Each line stands by itself, so it carries the time and the full address and leaves out the row
// number. Parts without a value are dropped along with their separator: the printer that is gone
// shows no firmware, and its failure is given in words with the source and the number.
TEST(WatchOutput, PlainLinesForATerminalThatCannotRedraw)
{
    Row jam = JamRow();
    jam.advice = "Open the cover.";
    jam.reasons = {"media-jam-error"};
    EXPECT_EQ(PlainLine(jam, "2026-12-15T19:40:03Z"),
              "2026-12-15T19:40:03Z  127.0.0.1:9100  Vumo Series FAP  error  firmware 2.05 GB  0x00030000 Paper "
              "\"Jam\"!  Open the cover.  [media-jam-error]");
    Row gone;
    gone.number = 1;
    gone.target = {Kind::Network, "10.0.0.9:9100", 50};
    gone.polled = true;
    gone.reading.source = FailureSource::Socket;
    gone.reading.code = 10061;
    gone.reasons = {"offline-report"};
    EXPECT_EQ(PlainLine(gone, "2026-12-15T19:40:03Z"),
              "2026-12-15T19:40:03Z  10.0.0.9:9100  M50  gone  refused (socket 10061)  [offline-report]");
}

// Matches whole lines. The added newline lets the first line match too. Without the newline at the
// end, a sample with the value 1 would also be found in one with the value 1234.
bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// promtool's verdict on a metrics text ("" when clean); skipped where promtool is missing.
std::string PromtoolProblems(const std::string& text)
{
    const fs::path file = fs::temp_directory_path() / ("watch_metrics_" + std::to_string(getpid()) + ".prom");
    std::ofstream(file) << text;
    // promtool's complaints may go to the error stream, so it is joined to the output that popen
    // reads.
    const std::string cmd = "promtool check metrics < " + file.string() + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        // The exit status decides, not the text: output from a run that ends with 0 is dropped.
        // The pipe must be read to its end first, which the loop above does.
        if (pclose(p) == 0) out.clear();
    }
    fs::remove(file);
    return out;
}

// The three rows are a printer that was read and is gone, one in error and one not read yet. The
// printer label is the same id as in JSON, so a series does not depend on the row number, which
// may differ in the next run.
TEST(WatchOutput, MetricsInTheExpositionFormat)
{
    Row gone;
    gone.number = 1;
    // The quotes in the path check that label values are escaped, as a bare quote would end the
    // label early.
    gone.target = {Kind::Usb, "/dev/usb/\"lp0\"", 5, "", "1-1.2"};
    gone.polled = true;
    gone.reading.source = FailureSource::DeviceFile;
    gone.reading.code = 2;
    gone.reasons = {"offline-report"};
    // The time of the last successful read, in seconds since 1970. It is kept while the printer is
    // gone, so its age can be seen from the metrics.
    gone.lastRead = 1765827600;
    Row jam = JamRow();
    jam.reasons = {"media-jam-error"};
    jam.lastRead = 1765827603;
    Row waiting;
    waiting.number = 3;
    // The fourth field is set here, and the id is built from it as "usb:VM50-77". Since polled
    // stays false, the state is reported as "unknown" and not as "gone".
    waiting.target = {Kind::Usb, "/dev/usb/lp1", 50, "VM50-77"};
    const std::string m = MetricsText({gone, jam, waiting});

    // The error code is a sample value and therefore decimal: 0x00030000 is 3 * 65536 = 196608.
    // For the printer that is gone it is 0, because its number 2 is an errno and not a printer
    // error.
    for (const char* line : {
             "# TYPE vumo_printer_info gauge",
             "vumo_printer_info{printer=\"usb-port:1-1.2\",kind=\"usb\",target=\"/dev/usb/\\\"lp0\\\"\",model=\"5\","
             "model_name=\"M05\",firmware=\"\"} 1",
             "vumo_printer_info{printer=\"127.0.0.1:9100\",kind=\"network\",target=\"127.0.0.1:9100\",model=\"35\","
             "model_name=\"M35\",firmware=\"2.05 GB\"} 1",
             "vumo_printer_info{printer=\"usb:VM50-77\",kind=\"usb\",target=\"/dev/usb/lp1\",model=\"50\","
             "model_name=\"M50\",firmware=\"\"} 1",
             "vumo_printer_up{printer=\"usb-port:1-1.2\"} 0",
             "vumo_printer_up{printer=\"127.0.0.1:9100\"} 1",
             "vumo_printer_state{printer=\"usb-port:1-1.2\",state=\"gone\"} 1",
             "vumo_printer_state{printer=\"usb-port:1-1.2\",state=\"ready\"} 0",
             "vumo_printer_state{printer=\"127.0.0.1:9100\",state=\"error\"} 1",
             "vumo_printer_state{printer=\"usb:VM50-77\",state=\"unknown\"} 1",
             "vumo_printer_state{printer=\"usb:VM50-77\",state=\"ready\"} 0",
             "vumo_printer_reason{printer=\"127.0.0.1:9100\",reason=\"media-jam-error\"} 1",
             "vumo_printer_reason{printer=\"127.0.0.1:9100\",reason=\"none\"} 0",
             "vumo_printer_reason{printer=\"usb-port:1-1.2\",reason=\"offline-report\"} 1",
             "vumo_printer_reason{printer=\"usb-port:1-1.2\",reason=\"media-jam-error\"} 0",
             "vumo_printer_error_code{printer=\"127.0.0.1:9100\"} 196608",
             "vumo_printer_error_code{printer=\"usb-port:1-1.2\"} 0",
             "vumo_printer_jobs{printer=\"127.0.0.1:9100\"} 1",
             "# TYPE vumo_printer_prints_total counter",
             "vumo_printer_prints_total{printer=\"127.0.0.1:9100\"} 1234",
             "vumo_printer_last_success_timestamp_seconds{printer=\"usb-port:1-1.2\"} 1765827600",
             "vumo_printer_last_success_timestamp_seconds{printer=\"127.0.0.1:9100\"} 1765827603",
         })
        EXPECT_TRUE(HasLine(m, line)) << line << "\n" << m;
    // One 0/1 series per keyword for each printer read; nothing but the identity and the
    // state for one not read yet; no row numbers as labels.
    size_t reasons = 0;
    // The newline ties the match to the start of a line and the brace leaves out the comment lines
    // of the metric, so only samples are counted.
    for (size_t at = m.find("\nvumo_printer_reason{"); at != std::string::npos;
         at = m.find("\nvumo_printer_reason{", at + 1))
        ++reasons;
    // Two printers have been read, and each has one sample for each keyword, set or not. A
    // condition that ends therefore drops to 0 instead of vanishing.
    EXPECT_EQ(reasons, 2 * AllReasonKeywords().size());
    EXPECT_EQ(m.find("vumo_printer_up{printer=\"usb:VM50-77\"}"), std::string::npos);
    EXPECT_EQ(m.find("printer=\"1\""), std::string::npos);
    EXPECT_EQ(m.find("reasons="), std::string::npos);

    // The skip comes last, so the checks above have already run on a machine without promtool.
    if (std::system("command -v promtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "promtool is not installed";
    EXPECT_EQ(PromtoolProblems(m), "");
    // A watch that has found no printers must still give a valid text.
    EXPECT_EQ(PromtoolProblems(MetricsText({})), "");
}

// The README's watch section says what the program prints: its JSON example has the fields
// of a printer's JSON line in their order, and its keyword table names every keyword.
TEST(WatchReadme, JsonExampleAndKeywordTableMatchTheProgram)
{
    std::ifstream in(std::string(VUMO_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t section = text.find("## Watching printers from Linux");
    ASSERT_NE(section, std::string::npos);
    // The blank after the two signs keeps a "###" heading inside the section from ending it.
    const size_t next = text.find("\n## ", section + 1);
    // If this is the last section, next is npos. The count is then larger than the rest of the
    // text, and substr stops at the end.
    const std::string watch = text.substr(section, next - section);

    const size_t at = watch.find("\n    {\"time\": ");
    ASSERT_NE(at, std::string::npos);
    // The match starts at the newline, and five characters, the newline and four blanks, come
    // before the brace. The line ends at the next newline.
    const std::string line = watch.substr(at + 5, watch.find('\n', at + 1) - at - 5);
    const auto example = vumoctl::Json::parse(line);
    const auto printed = PrinterJson(JamRow(), "2026-12-15T19:40:03Z");
    std::vector<std::string> exampleKeys, printedKeys;
    for (const auto& [k, v] : example.items()) exampleKeys.push_back(k);
    for (const auto& [k, v] : printed.items()) printedKeys.push_back(k);
    // The keys are compared in order, while the values may differ from those of JamRow. A field
    // added to the output therefore needs a change in the README too.
    EXPECT_EQ(exampleKeys, printedKeys);
    // Parsing the example and writing it again must give the same text, which holds it to the
    // program's spacing and number format.
    EXPECT_EQ(vumoctl::JsonText(example), line); // written as the program writes it

    // The closing backtick is part of the search, so a keyword is not found merely because a
    // longer one begins with it.
    for (const auto& k : AllReasonKeywords()) EXPECT_NE(watch.find("| `" + k + "`"), std::string::npos) << k;
}

// A device file whose open fails with a given error.
class RefusingDeviceFile final : public vumo::platform::IDeviceFile {
public:
    // The error is an errno value such as EBUSY. It is returned from Open, while the other methods
    // act as a file that was never opened.
    explicit RefusingDeviceFile(uint32_t error) : error_(error) { }
    uint32_t Open(const std::string&, bool, PathText) override { return error_; }
    bool IsOpen() const override { return false; }
    uintptr_t HandleValue() const override { return 0; }
    vumo::platform::Transfer Write(const uint8_t*, uint32_t, uint32_t) override { return {}; }
    vumo::platform::Transfer Read(uint8_t*, uint32_t, uint32_t) override { return {}; }
    void CancelIo() override { }
    void Close() override { }

private:
    uint32_t error_;
};

// The error from opening decides between the two states. EBUSY means the printer is there but in
// use, so it stays out of the offline keywords, while ENOENT means that it is gone.
TEST(WatchPoll, DeviceFileHeldByAnotherProgramIsBusyNotGone)
{
    const Target usb{Kind::Usb, "/dev/usb/lp0", 35};
    PollOptions options;
    // The poll gets its device file from this factory, so the test needs no printer and no real
    // /dev/usb/lp0.
    options.deviceFiles = [] { return std::make_unique<RefusingDeviceFile>(EBUSY); };
    Reading r = PollPrinter(usb, options);
    EXPECT_EQ(r.state, State::Busy);
    EXPECT_TRUE(r.inUse);
    EXPECT_EQ(StateReasons(35, r), std::vector<std::string>{"none"});

    options.deviceFiles = [] { return std::make_unique<RefusingDeviceFile>(ENOENT); };
    r = PollPrinter(usb, options);
    EXPECT_EQ(r.state, State::Gone);
    EXPECT_EQ(r.code, DWORD(ENOENT));
    EXPECT_FALSE(r.inUse);
}

// ---- The watcher over a scripted poll -------------------------------------------------------

struct Script {
    // Guards all the members below, which the test changes while the watcher's threads are
    // polling. The watcher's poller refers to this object, so in each test it is declared before
    // the watcher and outlives it.
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, Reading> answers; // by address; absent: gone
    std::map<std::string, int> polls;
    std::string blocked; // the poll of this address waits until it is cleared
    Reading Poll(const Target& t, const PollOptions&)
    {
        std::unique_lock<std::mutex> lk(mu);
        // Counted before the wait, so a poll that hangs is already in the count.
        ++polls[t.address];
        cv.notify_all();
        // The wait gives up the mutex, so while one address hangs, the polls of the others and the
        // calls from the test go on.
        cv.wait(lk, [&] { return blocked != t.address; });
        const auto it = answers.find(t.address);
        // The answer is looked up after the wait, so a released poll sees what was set in the
        // meantime. An address without an answer gives the default reading, which is gone.
        return it == answers.end() ? Reading{} : it->second;
    }
    void Set(const std::string& address, State state, DWORD code = 0)
    {
        std::lock_guard<std::mutex> lk(mu);
        Reading r;
        r.state = state;
        r.code = code;
        r.firmware = "1.00";
        answers[address] = r;
    }
    int Polls(const std::string& address)
    {
        std::lock_guard<std::mutex> lk(mu);
        // operator[] adds an entry with 0 for an address that has not been polled, so even this
        // read changes the map and needs the lock.
        return polls[address];
    }
};

// Both the path and the instance id are made from the name. Two slots with different names and the
// same pid therefore share nothing but the vendor and product ids.
vumo::platform::DeviceInterfaceSlot UsbSlot(const std::string& name, uint16_t pid)
{
    vumo::platform::DeviceInterfaceSlot s;
    s.listed = s.active = true;
    char id[64];
    std::snprintf(id, sizeof id, "USB\\VID_0D16&PID_%04X\\%s", pid, name.c_str());
    s.instanceId = id;
    s.path = "/dev/usb/" + name;
    return s;
}

// Waits (bounded) until `pred` holds for the watcher's rows.
template <typename Pred> bool WaitRows(Watcher& w, Pred pred)
{
    for (int i = 0; i < 400; ++i) {
        if (pred(w.Snapshot())) return true;
        w.WaitForReading(20);
    }
    // One more look after the last wait, so that a reading which arrived during it still counts.
    return pred(w.Snapshot());
}

// The USB printer takes row 0 and the fixed network printer row 1, and both keep their places
// through the whole test. Each change of the devices is followed by a Refresh, which brings it
// into the rows.
TEST(Watcher, VanishReturnOnNewDeviceFileAndNewPrinter)
{
    Script script;
    vumo::test::FakeDeviceEnum devices;
    devices.interfaces = {UsbSlot("lp0", 0x010E)}; // model 35
    WatchOptions opt;
    opt.devices = &devices;
    opt.intervalMs = 10;
    opt.fixed = {{Kind::Network, "10.0.0.1:9100", 77}};
    opt.poller = [&](const Target& t, const PollOptions& o) { return script.Poll(t, o); };
    // The answers are set before the watcher exists, so the first poll of each printer already
    // finds its answer.
    script.Set("/dev/usb/lp0", State::Ready);
    script.Set("10.0.0.1:9100", State::Error, 0x00030000);

    Watcher w(opt);
    EXPECT_TRUE(w.Refresh().empty());
    ASSERT_TRUE(WaitRows(w, [](const std::vector<Row>& r) {
        return r.size() == 2 && r[0].polled && r[0].reading.state == State::Ready && r[1].polled;
    }));
    auto rows = w.Snapshot();
    EXPECT_EQ(rows[1].reading.state, State::Error);
    EXPECT_EQ(rows[1].headline, "Paper Jam!");
    EXPECT_EQ(rows[1].reasons, std::vector<std::string>{"media-jam-error"});

    // Unplugged: gone at once, with the time.
    devices.interfaces.clear();
    w.Refresh();
    rows = w.Snapshot();
    // The script still answers "ready" for lp0, so this state can only come from the enumeration
    // and not from a poll.
    EXPECT_EQ(rows[0].reading.state, State::Gone);
    EXPECT_FALSE(rows[0].since.empty());
    const int pollsWhileGone = script.Polls("/dev/usb/lp0");

    // Plugged in again on another device file: the same row, polled again.
    script.Set("/dev/usb/lp4", State::Printing);
    devices.interfaces = {UsbSlot("lp4", 0x010E)};
    w.Refresh();
    ASSERT_TRUE(WaitRows(w, [](const std::vector<Row>& r) { return r[0].reading.state == State::Printing; }));
    rows = w.Snapshot();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, 1);
    // The row takes over the new path and keeps its number, although the instance id changed along
    // with the name.
    EXPECT_EQ(rows[0].target.address, "/dev/usb/lp4");
    EXPECT_EQ(script.Polls("/dev/usb/lp0"), pollsWhileGone); // a gone device file is not opened

    // A printer of another model plugged in during the watch gets a row of its own.
    script.Set("/dev/usb/lp5", State::Ready);
    devices.interfaces.push_back(UsbSlot("lp5", 0x0101)); // model 5
    w.Refresh();
    ASSERT_TRUE(WaitRows(w, [](const std::vector<Row>& r) { return r.size() == 3 && r[2].polled; }));
    rows = w.Snapshot();
    EXPECT_EQ(rows[2].target.model, 5u);
    EXPECT_EQ(rows[2].number, 3);
    // One thread for each row: two USB printers and one network printer. The return on lp4 reused
    // the row and left no extra thread behind.
    EXPECT_EQ(w.ThreadCount(), 3u);

    // A network printer that stops answering is gone and comes back by itself.
    {
        // The lock is needed because the polling threads read the map at any moment.
        std::lock_guard<std::mutex> lk(script.mu);
        script.answers.erase("10.0.0.1:9100");
    }
    // No Refresh is needed here. A network printer is polled on while it is gone, unlike a USB
    // printer whose device has left the enumeration, so it can come back by itself.
    ASSERT_TRUE(WaitRows(w, [](const std::vector<Row>& r) { return r[1].reading.state == State::Gone; }));
    script.Set("10.0.0.1:9100", State::Ready);
    ASSERT_TRUE(WaitRows(w, [](const std::vector<Row>& r) { return r[1].reading.state == State::Ready; }));
    EXPECT_TRUE(w.Stop(5000));
}

// The list has four entries and three different addresses, and the bound is two. The first printer
// hangs in its poll, and the second must still be read at its own pace.
TEST(Watcher, SlowPrinterDelaysNoOtherAndThreadsAreBounded)
{
    Script script;
    vumo::test::FakeDeviceEnum devices;
    WatchOptions opt;
    opt.devices = &devices;
    opt.usb = false;
    opt.intervalMs = 10;
    opt.maxPrinters = 2;
    opt.fixed = {{Kind::Network, "10.0.0.1:9100", 35},
                 {Kind::Network, "10.0.0.2:9100", 35},
                 {Kind::Network, "10.0.0.1:9100", 35}, // given twice: watched once
                 {Kind::Network, "10.0.0.3:9100", 35}};
    opt.poller = [&](const Target& t, const PollOptions& o) { return script.Poll(t, o); };
    script.Set("10.0.0.1:9100", State::Ready);
    script.Set("10.0.0.2:9100", State::Ready);
    // Written without the lock because no polling thread exists before the watcher is refreshed.
    script.blocked = "10.0.0.1:9100"; // its poll hangs (a printer that takes its whole time-out)

    Watcher w(opt);
    const auto warnings = w.Refresh();
    // A single warning: the third address is over the bound, while the repeated one is dropped
    // without a message.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("10.0.0.3:9100"), std::string::npos);
    EXPECT_TRUE(w.Refresh().empty()); // said once
    EXPECT_EQ(w.ThreadCount(), 2u);

    script.Set("10.0.0.2:9100", State::Error, 0x00008000);
    ASSERT_TRUE(WaitRows(w, [](const std::vector<Row>& r) { return r[1].reading.state == State::Error; }));
    const int before = script.Polls("10.0.0.2:9100");
    // Five more polls of the second printer while the first still hangs, so one lucky reading is
    // not enough to pass.
    ASSERT_TRUE(WaitRows(w, [&](const std::vector<Row>&) { return script.Polls("10.0.0.2:9100") >= before + 5; }));
    // No poll of this printer has ended, so it counts as not read yet and not as gone.
    EXPECT_FALSE(w.Snapshot()[0].polled);
    // The hanging poll is the only one begun. A new interval does not start a second one on the
    // same printer.
    EXPECT_EQ(script.Polls("10.0.0.1:9100"), 1);

    // Stopping with a poll still hanging gives up after the bound; released, it ends.
    EXPECT_FALSE(w.Stop(50));
    {
        // Clearing the address under the lock keeps the change from falling between the waiting
        // poll's check and its sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lk(script.mu);
        script.blocked.clear();
    }
    script.cv.notify_all();
    // Stop can be called again after it gave up. It must succeed before the test ends, because the
    // released poll still uses the script.
    EXPECT_TRUE(w.Stop(5000));
}

} // namespace
