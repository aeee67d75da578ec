// No print spooler on Linux: every printer is unknown (1801, ERROR_INVALID_PRINTER_NAME),
// so port resolution ends where the Windows spooler would not know the printer either.
#include "platform/spooler.h"

namespace vumo::platform {
namespace {

constexpr uint32_t kInvalidPrinterName = 1801;

class NoSpooler final : public ISpooler {
public:
    std::unique_ptr<ISpoolerPrinter> Open(const std::string&, bool, uint32_t& error) override
    {
        error = kInvalidPrinterName;
        return nullptr;
    }
};

} // namespace

ISpooler& SystemSpooler()
{
    static NoSpooler spooler;
    return spooler;
}

} // namespace vumo::platform
