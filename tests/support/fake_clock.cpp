// (FakeClock is header-only; this unit keeps the support library non-empty.)
#include "tests/support/fake_clock.h"
