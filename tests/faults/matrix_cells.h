// What the fault matrix's suites share: the fault columns of the in-process rows, the expected
// result of a cell from its table entry, the cell's name, and the JSON record of a run that
// scripts/faults merges and prints.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vumo::test::faults {

// The fault columns of the rows that run in this process against the simulated printer of
// tests/unit/fwupdater/sim_device.h (the matrix's names; a late reply counts on the fake clock
// against the link's read time-out of 5 s).
struct SimFaultColumn {
    const char* name;
    const char* spec; // printer-sim's fault spec, " at N" inserted after the first word
};
inline constexpr SimFaultColumn kSimFaultColumns[] = {
    {"none", ""},
    {"silent", "silent"},
    {"vanish+back", "vanish back 20"},
    {"vanish", "vanish"},
    {"short", "garbage short"},
    {"lead", "garbage lead"},
    {"length", "garbage length"},
    {"random", "garbage random"},
    {"late", "late 7500"},
    {"very late", "late 25000"},
    {"busy", "busy"},
    {"alert", "alert 0x0405 0x0302"},
    {"refuse", "refuse"},
};
inline constexpr size_t kSimFaultColumnCount = sizeof kSimFaultColumns / sizeof kSimFaultColumns[0];

// The fault plan's rule of `column` at frame `step`.
inline std::string SimFaultSpec(const SimFaultColumn& column, int step)
{
    std::string spec = column.spec;
    const size_t space = spec.find(' ');
    spec.insert(space == std::string::npos ? spec.size() : space, " at " + std::to_string(step));
    return spec;
}

// Where a suite writes its cells: $VUMO_FAULTS_OUT with `suffix` before ".json" (empty when
// the variable is not set).
inline std::string SuiteJsonPath(const char* suffix)
{
    const char* env = std::getenv("VUMO_FAULTS_OUT");
    if (!env || !*env) return "";
    std::string out = env;
    const size_t dot = out.rfind(".json");
    out.insert(dot == std::string::npos ? out.size() : dot, suffix);
    return out;
}

inline std::string HexCode(unsigned long v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%lX", v);
    return b;
}

// The cells of an in-process suite's table (rows with `frames`): `Cell{row, column, frame}` for
// the fault-free column once, then for every fault column at every frame of the row.
template <class Cell, class Row> std::vector<Cell> SimCells(const std::vector<Row>& table)
{
    std::vector<Cell> cells;
    for (size_t r = 0; r < table.size(); ++r) {
        cells.push_back({r, 0, 0});
        for (size_t f = 1; f < kSimFaultColumnCount; ++f)
            for (int k = 1; k <= table[r].frames; ++k) cells.push_back({r, f, k});
    }
    return cells;
}

// The reasoning of a cell whose result is the design's: the row's `parts` name its column
// ("fault") or its column at its frame ("fault:step"); nullptr for the others.
template <class Row> const char* PartNoteOf(const Row& row, size_t column, int step)
{
    const std::string name = kSimFaultColumns[column].name;
    for (const auto& [fault, why] : row.parts)
        if (fault == name || fault == name + ":" + std::to_string(step)) return why;
    return nullptr;
}

// A mark whose reasoning admits that the printer lacks the effect of a success (the host cannot
// see it): its text begins "the printer lacks the effect". The effect check still runs on every
// marked cell; only such a mark lets a success without the effect stand, and the report lists
// those cells apart.
inline bool AdmitsMissingEffect(const char* part)
{
    static const char kAdmits[] = "the printer lacks the effect";
    return part && std::strncmp(part, kAdmits, sizeof kAdmits - 1) == 0;
}

// A table entry "V" for every frame, or "V|k:W|..." for W at frame k: the value of `step`.
inline std::string ExpectedAt(const std::string& spec, int step)
{
    std::string value = spec.substr(0, spec.find('|'));
    for (size_t at = spec.find('|'); at != std::string::npos; at = spec.find('|', at + 1)) {
        const std::string alt = spec.substr(at + 1, spec.find('|', at + 1) - at - 1);
        const size_t colon = alt.find(':');
        if (std::atoi(alt.substr(0, colon).c_str()) == step) value = alt.substr(colon + 1);
    }
    return value;
}

// A cell's test name: the words given, '_' joined, "_fN" for its frame, letters and digits only.
inline std::string CellNameOf(const std::string& words, int step)
{
    std::string n = words;
    if (step) n += "_f" + std::to_string(step);
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

inline std::string JsonText(const std::string& s)
{
    std::string r = "\"";
    for (char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", unsigned(u));
            r += b;
            continue;
        }
        if (ch == '"' || ch == '\\') r += '\\';
        r += ch;
    }
    return r + "\"";
}

// One cell run as the report reads it.
struct CellRecord {
    size_t row = 0, column = 0;
    int step = 0;
    std::string name, expected, got, why, part;
    bool wrong = false, slow = false;
    double seconds = 0;
    std::string open; // why the cell is open (a known fault), reported apart ("" for the others)
};

// A cell that leaked memory when it ran again alone, after its suite's batch leak check found
// a leak: wrong, and the suite fails. `R` is the suite's record of a cell.
template <class R> void MarkLeaked(R& cr, const std::string& name)
{
    cr.why += (cr.why.empty() ? "" : ", ") + std::string("memory leaked (see the shard log)");
    cr.wrong = true;
    ADD_FAILURE() << name << ": memory leaked";
}

// Writes the runs with the suite's column and row names to `path`.
inline void WriteMatrixJson(const std::string& path, const std::vector<std::string>& columns,
                            const std::vector<std::string>& rows, const std::vector<CellRecord>& cells)
{
    const auto dir = std::filesystem::path(path).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir);
    std::ofstream js(path);
    js << "{\"columns\": [";
    for (size_t f = 0; f < columns.size(); ++f) js << (f ? ", " : "") << JsonText(columns[f]);
    js << "],\n \"rows\": [";
    for (size_t r = 0; r < rows.size(); ++r) js << (r ? ", " : "") << JsonText(rows[r]);
    js << "],\n \"cells\": [\n";
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellRecord& c = cells[i];
        js << "  {\"row\": " << c.row << ", \"column\": " << c.column << ", \"name\": " << JsonText(c.name)
           << ", \"step\": " << c.step << ", \"expected\": " << JsonText(c.expected) << ", \"got\": " << JsonText(c.got)
           << ", \"wrong\": " << (c.wrong ? "true" : "false") << ", \"slow\": " << (c.slow ? "true" : "false")
           << ", \"seconds\": " << c.seconds << ", \"why\": " << JsonText(c.why) << ", \"part\": " << JsonText(c.part)
           << ", \"open\": " << JsonText(c.open) << "}" << (i + 1 < cells.size() ? "," : "") << "\n";
    }
    js << "]}\n";
}

} // namespace vumo::test::faults
