// vumoctl package: what a firmware package holds — model, versions, waits, files, switches —
// read exactly as the updater reads the package beside it.
#include "tools/vumoctl/commands.h"

#include "fwupdater/model/package_format.h"
#include "fwupdater/model/update_job.h"
#include "platform/file_read.h"
#include "platform/wide_text.h"

#include <cstdio>

namespace vumoctl {
namespace {

using vumo::fwupdater::CUpdateJob;
using vumo::platform::WideToUtf8;

// Pads to eight upper-case digits, so 0x1ABC becomes "0x00001ABC"; those ten characters and the
// terminator fit the buffer.
std::string Hex8(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Fills one CUpdateJob in two steps, LoadSettings then ReadPackage, and prints from it. The
// session is unused, so no printer is involved. Results already put into the output stay there
// when a later step fails.
int RunPackage(Session&, const std::vector<std::string>& args, Output& out)
{
    if (args.size() != 1) return UsageError("package takes one argument: the package's directory");
    std::string dir = args[0];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    CUpdateJob job;
    job.m_szAppDir = vumo::platform::Utf8ToWide(dir);
    job.m_szSettingsFile = job.m_szAppDir + L"/" + vumo::fwupdater::SETTINGS_FILE_NAME;
    const std::string settings = WideToUtf8(job.m_szSettingsFile);
    out.String("settings", settings);
    // Puts the reason into both the structured values and the text lines, and returns the exit
    // status so that a caller can leave with "return fail(...)".
    auto fail = [&](const std::string& why) {
        out.String("error", why);
        out.Line("error: " + why);
        return kExitFailure;
    };
    // Tested before LoadSettings so that a wrong directory is reported as a missing settings file
    // and not as an unreadable main image.
    if (!vumo::platform::IsReadable(job.m_szSettingsFile)) return fail("no settings file " + settings);
    if (!job.LoadSettings(1)) return fail("the main image " + WideToUtf8(job.m_szMainImage) + " cannot be read");
    // Written between the two load steps, so a package whose images fail to read still shows which
    // section was chosen.
    out.String("section", WideToUtf8(job.m_szSection));
    if (!job.ReadPackage()) return fail("the main image has no header, or an extra image cannot be read");

    // The model and its ids appear twice: once as the job's own values and once as the values of
    // the file's header. Both are printed without being compared, and a difference does not change
    // the exit status.
    out.Number("model", job.m_dwModelSN);
    out.String("modelName", WideToUtf8(job.m_szModelText));
    out.String("vidPid", Hex8(job.m_dwVidPid));
    out.Number("fileModel", job.m_dwFileModelSN);
    out.String("fileVidPid", Hex8(job.m_dwFileVidPid));
    out.String("version", WideToUtf8(job.m_szFileVersion));
    out.String("version2", WideToUtf8(job.m_szFileVersion2));
    out.String("secondaryVersion", WideToUtf8(job.m_szSecondaryVersion));
    out.String("cpu2Version", WideToUtf8(job.m_szCpu2Version));
    out.String("altVersion", WideToUtf8(job.m_szAltVersion));
    out.Number("headerVariant", job.m_nHeaderVariant);
    // The structured value is the sum, while the text line below keeps the two terms apart: 20 and
    // 30 give 50 here and "20+30 s" there.
    out.Number("mainWait", job.m_wMainExtraWait + job.m_wMainWait);
    out.Number("secondaryWait", job.m_wSecondaryExtraWait + job.m_wSecondaryWait);
    out.Line("settings  " + settings + " [" + WideToUtf8(job.m_szSection) + "]");
    out.Line("model     " + std::to_string(job.m_dwModelSN) + " " + WideToUtf8(job.m_szModelText) + " (" +
             Hex8(job.m_dwVidPid) + "), header model " + std::to_string(job.m_dwFileModelSN) + " (" +
             Hex8(job.m_dwFileVidPid) + ")");
    std::string versions = "version   " + WideToUtf8(job.m_szFileVersion);
    // The pairs point at the job's strings, so the job must outlive the loop. Empty versions are
    // left out of the text line only; the structured values above include them as empty strings.
    for (auto [name, text] :
         {std::pair{"second", &job.m_szFileVersion2}, std::pair{"secondary", &job.m_szSecondaryVersion},
          std::pair{"cpu2", &job.m_szCpu2Version}, std::pair{"alternative", &job.m_szAltVersion}})
        if (!text->empty()) versions += ", " + std::string(name) + " " + WideToUtf8(*text);
    out.Line(versions);
    out.Line("waits     main " + std::to_string(job.m_wMainExtraWait) + "+" + std::to_string(job.m_wMainWait) +
             " s, secondary " + std::to_string(job.m_wSecondaryExtraWait) + "+" + std::to_string(job.m_wSecondaryWait) +
             " s, header variant " + std::to_string(job.m_nHeaderVariant));

    // The order here is the order of the printed lines, and the names become the keys of the
    // "files" object, so renaming one changes the output for its readers.
    const std::pair<const char*, const std::wstring*> files[] = {
        {"MainImage", &job.m_szMainImage},
        {"MainPart0", &job.m_szMainPart0},
        {"MainPart1", &job.m_szMainPart1},
        {"CardExtraFile", &job.m_szCardExtraFile},
        {"GenericImage", &job.m_szGenericImage},
        {"GenericPart0", &job.m_szGenericPart0},
        {"GenericPart1", &job.m_szGenericPart1},
        {"AltImage", &job.m_szAltImage},
        {"AltPart0", &job.m_szAltPart0},
        {"AltPart1", &job.m_szAltPart1},
        {"SecondaryPart0", &job.m_szSecondaryPart0},
        {"SecondaryPart1", &job.m_szSecondaryPart1},
        {"SecondaryImage", &job.m_szSecondaryImage},
        {"Cpu2Image", &job.m_szCpu2Image},
        {"BootImageA", &job.m_szBootImageA},
        {"BootImageB", &job.m_szBootImageB},
        {"EepromFile", &job.m_szEepromFile},
    };
    Json fileList = Json::object();
    for (const auto& [key, path] : files) {
        if (path->empty()) continue;
        // Present means that the file could be opened for reading, so a file without read
        // permission also shows as missing. A missing file is only reported; the command still
        // ends with kExitOk.
        const bool present = vumo::platform::OpenFileForReading(*path) != nullptr;
        fileList[key] = {{"path", WideToUtf8(*path)}, {"present", present}};
        out.Line(std::string("file      ") + key + " " + WideToUtf8(*path) + (present ? "" : " (missing)"));
    }
    out.Value("files", std::move(fileList));

    const std::pair<const char*, bool> switches[] = {
        {"SecondaryImageOn", job.m_bSecondaryImage},
        {"ShowCountdown", job.m_bShowCountdown},
        {"ModelByName", job.m_bModelByName},
        {"FixedDelay", job.m_bFixedDelay},
        {"TrySection2", job.m_bTrySection2},
        {"TableChoice", job.m_bTableChoice},
        {"RefuseDowngrade", job.m_bRefuseDowngrade},
        {"NoRestartWait", job.m_bNoRestartWait},
        {"NoReadyWait", job.m_bNoReadyWait},
        {"SecondCpu", job.m_bSecondCpu},
        {"ShowVersion2", job.m_bShowVersion2},
        {"BootImagesOn", job.m_bBootImages},
        {"DeviceLog", job.m_bDeviceLog},
        {"NoRestartCommand", job.m_bNoRestartCommand},
        {"MultiPrinter", job.m_bMultiPrinter},
        {"EepromFileOn", job.m_bEepromFile},
    };
    Json switchList = Json::array();
    std::string on;
    // Only switches that are on are listed; a reader of the output must take an absent name as
    // off.
    for (const auto& [key, value] : switches) {
        if (!value) continue;
        switchList.push_back(key);
        // The separator goes before each name except the first, so the text has no trailing blank.
        on += (on.empty() ? "" : " ") + std::string(key);
    }
    out.Value("switches", std::move(switchList));
    out.Line("switches  " + (on.empty() ? std::string("(none)") : on));
    // The address is given only when the switch is on, so "eepromAddress" can be absent. It is
    // decimal in the structured value and hexadecimal in the text: 256 shows as 0x0100.
    if (job.m_bEepromFile) {
        out.Number("eepromAddress", job.m_wEepromAddr);
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%04X", unsigned(job.m_wEepromAddr));
        out.Line(std::string("eeprom    from address ") + buf);
    }
    return kExitOk;
}

// Constructing this object at program start is what ties the name "package" to RunPackage; nothing
// else in the file calls it.
const RegisterCommand reg{{"package", "DIR", "show what the firmware package in DIR holds", kNoPrinter, &RunPackage}};

} // namespace
} // namespace vumoctl
