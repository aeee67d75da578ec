// Fuzz target of the package reader: any bytes as a settings file and a main image. The
// first two bytes give the length of the settings text; the rest is the image, saved as
// "main.bin" (the settings may name it for any image key). The reader must answer without
// a crash and keep its texts within their widths.
#include "fwupdater/model/package_format.h"
#include "fwupdater/model/update_job.h"
#include "platform/wide_text.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

const std::filesystem::path& Dir()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("vumo_pkg_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Save(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream(Dir() / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::fwupdater;
    if (size < 2) return 0;
    const size_t textLen = std::min(size - 2, size_t(data[0]) << 8 | data[1]);
    Save("FwPackage.ini", data + 2, textLen);
    Save("main.bin", data + 2 + textLen, size - 2 - textLen);

    CUpdateJob job;
    job.m_szAppDir = vumo::platform::Utf8ToWide(Dir().string());
    job.m_szSettingsFile = job.m_szAppDir + L"/" + SETTINGS_FILE_NAME;
    for (int section : {1, 2}) {
        if (!job.LoadSettings(section)) continue;
        if (job.ReadPackage()) {
            for (const std::wstring* text : {&job.m_szFileVersion, &job.m_szFileVersion2, &job.m_szSecondaryVersion,
                                             &job.m_szCpu2Version, &job.m_szAltVersion, &job.m_szModelText})
                if (text->size() >= JOB_SHORT_TEXT_MAX) std::abort();
            if ((job.m_dwFileVidPid >> 16) != 0x0D16) std::abort();
        }
    }
    return 0;
}

#include "tests/fuzz/fuzz_replay_main.h"
