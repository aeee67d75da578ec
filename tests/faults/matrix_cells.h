// What the fault matrix's suites share: the expected result of a cell from its table entry, the
// cell's name, and the JSON record of a run that scripts/faults merges and prints.
#pragma once
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vumo::test::faults {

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
};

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
           << "}" << (i + 1 < cells.size() ? "," : "") << "\n";
    }
    js << "]}\n";
}

} // namespace vumo::test::faults
