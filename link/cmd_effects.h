// The commands with a physical effect: they act on paper, a job or the printer's power. The
// recovery sequences resend one only when the printer cannot have taken it, and the read-only
// status path of the monitors never sends one.
#pragma once
#include "cmd_codes.h"
#include "maint_codes.h"

namespace vumo::link {

// True for a command that cuts, ejects, resumes or cancels a job, or restarts the printer,
// whatever its parameter.
constexpr bool IsEffectCommand(WORD wCmd)
{
    switch (wCmd) {
    case CMD_STOP_RESUME:  // 0x0301: resume, recover, cancel a job, restart (every parameter)
    case CMD_RECOVER_E006: // recovery sequences of the card models
    case CMD_RECOVER_E007:
    case CMD_RECOVER_E013:
    case CMD_CUT:          // 0xE029
    case CMD_RESTART_E032: // restart
    case EDM_EP:           // 0xE034: eject paper
        return true;
    default: return false;
    }
}

static_assert(IsEffectCommand(0x0301) && IsEffectCommand(0xE029) && IsEffectCommand(0xE034));
static_assert(!IsEffectCommand(0x0400) && !IsEffectCommand(0x0405) && !IsEffectCommand(0x0503));

} // namespace vumo::link
