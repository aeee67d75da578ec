// e2e helper: installs a printer in the test prefix's spooler and leaves it there.
//   add_printer NAME DRIVER   the driver is installed under DRIVER (wineps.drv, a PPD of ours)
// Exit status 0 when the printer exists afterwards, 1 otherwise (the error is printed).
#include "tests/win32/platform/wine_printer.h"
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: add_printer NAME DRIVER\n");
        return 2;
    }
    vumo::test::WinePrinter printer(argv[1], argv[2]);
    if (!printer.Ok()) {
        std::fprintf(stderr, "add_printer: error %lu\n", printer.Error());
        return 1;
    }
    printer.Keep();
    std::printf("ok\n");
    return 0;
}
