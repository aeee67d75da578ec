// The simulated printer's paper path: cover, paper jam, cutter and eject, the job cancel of
// the recovery command, and the byte-exact record of the frames it received. The error
// flows' recoveries play against it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::sim {

struct PrinterState;

struct PaperPath {
    bool coverOpen = false; // status byte 2 bit 0x08; alert 0x0406 reports 0x000100
    uint32_t jam = 0;       // alert state of a paper jam (0: none); status byte 1 bit 0x02,
                            // alert 0x0405 reports it
    int cutBusy = 3;        // status replies that report busy after a cut (0xE029)
    int ejectBusy = 2;      // ... after an eject (0xE034)
    int cuts = 0;           // cuts done
    int ejects = 0;         // ejects that cleared a jam
    // Every other effect command taken, and those the printer's state forbade.
    int cutsRefused = 0;   // 0xE029 with the cover open or the paper jammed
    int ejectsRefused = 0; // 0xE034 with the cover closed or no jam
    int cancelled = 0;     // jobs dropped by 0x0301 with 1
    int cancelsIdle = 0;   // 0x0301 with 1 when no job was queued and active
    int resumes = 0;       // 0x0301 with 2
    int recoveries = 0;    // 0xE006, 0xE007, 0xE013
};

// "cuts=N cut-refused=N ejects=N eject-refused=N cancelled=N cancel-idle=N resumes=N
// recoveries=N restarts=N": what the effect commands did (restarts: the restart commands
// of the maintenance side).
std::string EffectsLine(const PaperPath& p, int restarts);

// The cover-open error the printer reports while its cover is open.
inline constexpr uint32_t kCoverOpenAlert = 0x000100;

// Adds the paper path's bits to the three status bytes.
void ApplyPaperPathStatus(const PrinterState& s, std::vector<uint8_t>& status);
// The alert record of 0x0405 (jam) or 0x0406 (cover) when the paper path has one and no
// alert of that command was set explicitly; false otherwise.
bool PaperPathAlert(const PrinterState& s, uint16_t command, std::vector<uint8_t>& payload);
// What the recovery commands do: 0xE034 with the cover open clears the jam, 0xE029 cuts
// (busy for a while), 0x0301 with 1 cancels the oldest queued active job.
void OnPaperPathCommand(PrinterState& s, uint16_t command, const std::vector<uint8_t>& params);
// Control keys: cover (0/1), jam (alert state, 0 = none), cut-busy, eject-busy.
bool IsPaperPathKey(const std::string& key);
bool SetPaperPath(PrinterState& s, const std::string& key, const std::string& value, std::string& error);
// Appends a frame as hexadecimal pairs ("A5 00 04 50 E0 34 00"); keeps the last 4096.
void RecordFrame(std::vector<std::string>& frames, const std::vector<uint8_t>& raw);

} // namespace vumo::sim
