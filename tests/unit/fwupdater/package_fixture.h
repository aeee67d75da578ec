// A firmware package in a temporary directory: the settings file and image files with
// headers where a test puts them.
#pragma once
#include "fwupdater/model/package_format.h"
#include "fwupdater/model/update_job.h"
#include "platform/wide_text.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

namespace vumo::fwupdater::testing {

// Builds small firmware packages on disk for the tests. MakeImage puts headers into a filled
// buffer, Write and Settings store files in a directory of the test's own, and Point directs a job
// at that directory. Files must be in place before the job loads its settings.
struct ImageHeader {
    size_t offset = HEADER_OFFSET_MAIN;
    WORD pid = 0x000B; // model 54
    WORD waitA = 11, waitB = 22;
    std::string version = "1.05";
};

inline std::vector<BYTE> MakeImage(size_t size, std::initializer_list<ImageHeader> headers)
{
    // The 0xAA filler cannot be mistaken for the "VM " mark, and it stays in header bytes 5 and
    // 10, which are not set below.
    std::vector<BYTE> image(size, 0xAA);
    for (const ImageHeader& h : headers) {
        BYTE* p = image.data() + h.offset;
        p[0] = 'V';
        p[1] = 'M';
        p[2] = ' ';
        // Numbers are stored high byte first, so pid 0x0503 becomes 05 03. Each header needs 15
        // bytes after its offset, and the writes are not checked against the size.
        p[3] = BYTE(h.pid >> 8);
        p[4] = BYTE(h.pid);
        p[6] = BYTE(h.waitA >> 8);
        p[7] = BYTE(h.waitA);
        p[8] = BYTE(h.waitB >> 8);
        p[9] = BYTE(h.waitB);
        // Exactly four version characters are stored: longer text is cut, shorter text is padded
        // with zeros.
        for (size_t i = 0; i < 4; ++i) p[11 + i] = i < h.version.size() ? BYTE(h.version[i]) : 0;
    }
    return image;
}

struct PackageDir : ::testing::Test {
    std::filesystem::path dir;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests that run in parallel out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() /
            (std::string("vumo_pkg_") + info->test_suite_name() + "_" + info->name() + "_" +
             std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the "\r\n" line ends as the tests wrote them.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    void Write(const std::string& name, const std::vector<BYTE>& bytes)
    {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void Settings(const std::string& text) { Write(platform::WideToUtf8(SETTINGS_FILE_NAME), text); }

    // A job prepared as the program would be, living in `dir`.
    void Point(CUpdateJob& job)
    {
        job.m_szAppDir = platform::Utf8ToWide(dir.string());
        job.m_szSettingsFile = job.m_szAppDir + L"/" + SETTINGS_FILE_NAME;
    }
    // An empty name gives the directory with a trailing separator, which is what a job holds when
    // no image is named.
    std::wstring Path(const std::string& name) const { return platform::Utf8ToWide((dir / name).string()); }
};

} // namespace vumo::fwupdater::testing
