// Random sequences of the driver's device, document, page and drawing calls from two or three
// threads, in legal and in out-of-order succession, with engine and rendering-library calls
// failing at chosen steps. After every sequence: at most one library document was open at any
// moment, each document the library gave was ended once, no call carried a handle the library
// did not give, drawing went only into the calling device's own document, no call took longer
// than its bound, the lock is free, nothing is left behind, and a normal document comes out
// byte for byte. A failing sequence prints its seed and its calls;
// VUMO_RASTER_SEED=<n> runs that one alone, VUMO_RASTER_SEEDS=<n> sets how many run.
#include "driver_host.h"
#include "tests/support/rasterdrv/fake_engine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vumo::test;

namespace {

constexpr int kSlots = 4;        // devices alive at once
constexpr int kSteps = 36;       // calls in one sequence
constexpr DWORD kWaitMs = 10;    // a call not back by then waits for the lock; others go on
constexpr DWORD kBoundMs = 5000; // no call may take longer, waits included

enum class Op {
    EnablePdev,
    EnableSurface,
    DisableSurface,
    DisablePdev,
    Reset,
    StartDoc,
    StartPage,
    Draw,
    SendPage,
    EndDoc
};
const char* const kOpNames[] = {"EnablePDEV", "EnableSurface", "DisableSurface", "DisablePDEV", "ResetPDEV",
                                "StartDoc",   "StartPage",     "Draw",           "SendPage",    "EndDoc"};
// Engine and library calls that are made to fail, one at a chosen step.
const char* const kEngFailures[] = {
    "EngCreatePalette", "EngDeletePalette", "EngCreateDeviceSurface", "EngAssociateSurface", "EngDeleteSurface",
    "EngEraseSurface",  "EngBitBlt"};
const char* const kSplFailures[] = {"SplStartDoc", "SplStartPage", "SplEndPage", "SplEndDoc"};
constexpr int kFailures = int(std::size(kEngFailures) + std::size(kSplFailures));
// Seeds 1 to this walk through every pair of failing function and step.
constexpr int kDefaultSeeds = kFailures * kSteps;

// What the drawing calls draw with (made again for every sequence).
struct Objects {
    SURFOBJ* bitmap = nullptr;
    SURFOBJ* devBitmap = nullptr;
    BRUSHOBJ* brush = nullptr;
};

// One call, as the worker makes it, and what came back.
struct Call {
    Op op = Op::EnablePdev;
    int a = 0, b = 0; // slots
    int kind = 0;     // which drawing call
    DWORD job = 0;    // DrvStartDoc's job id
    DHPDEV dhpdevA = nullptr, dhpdevB = nullptr;
    SURFOBJ* psoA = nullptr;
    std::set<DWORD> allowed; // jobs whose documents this call may reach
    DHPDEV dhpdevOut = nullptr;
    HSURF hsurfOut = nullptr;
    DWORD dwStart = 0, dwEnd = 0;
};

void Execute(const CDriverHost& host, const Objects& obj, Call& c)
{
    c.dwStart = GetTickCount();
    DEVINFO di{};
    std::vector<BYTE> gdi(400);
    RECTL rcl{0, 0, 3, 2};
    POINTL pt{0, 0};
    switch (c.op) {
    case Op::EnablePdev:
        c.dhpdevOut = host.Fn<PFN_EnablePDEV>(INDEX_DrvEnablePDEV)(nullptr, nullptr, 0, nullptr, ULONG(gdi.size()),
                                                                   reinterpret_cast<ULONG*>(gdi.data()), sizeof di, &di,
                                                                   nullptr, const_cast<LPWSTR>(L"Vumo Q1"), nullptr);
        if (c.dhpdevOut) host.Fn<PFN_CompletePDEV>(INDEX_DrvCompletePDEV)(c.dhpdevOut, FakeEng_NewDevice(c.dhpdevOut));
        break;
    case Op::EnableSurface: c.hsurfOut = host.Fn<PFN_EnableSurface>(INDEX_DrvEnableSurface)(c.dhpdevA); break;
    case Op::DisableSurface: host.Fn<PFN_DisableSurface>(INDEX_DrvDisableSurface)(c.dhpdevA); break;
    case Op::DisablePdev: host.Fn<PFN_DisablePDEV>(INDEX_DrvDisablePDEV)(c.dhpdevA); break;
    case Op::Reset: host.Fn<PFN_ResetPDEV>(INDEX_DrvResetPDEV)(c.dhpdevA, c.dhpdevB); break;
    case Op::StartDoc: host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(c.psoA, const_cast<LPWSTR>(L"Sequence"), c.job); break;
    case Op::StartPage: host.Fn<PFN_Page>(INDEX_DrvStartPage)(c.psoA); break;
    case Op::SendPage: host.Fn<PFN_Page>(INDEX_DrvSendPage)(c.psoA); break;
    case Op::EndDoc: host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(c.psoA, 0); break;
    case Op::Draw: {
        const auto copy = host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits);
        const auto blt = host.Fn<PFN_BitBlt>(INDEX_DrvBitBlt);
        BYTE ps[2] = {'%', '!'};
        switch (c.kind) {
        case 0: copy(c.psoA, obj.bitmap, nullptr, nullptr, &rcl, &pt); break;
        case 1: copy(c.psoA, obj.devBitmap, nullptr, nullptr, &rcl, &pt); break; // erased by the engine
        case 2:
            blt(c.psoA, nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, obj.brush, nullptr, 0xF0F0);
            break;
        case 3: blt(c.psoA, obj.bitmap, nullptr, nullptr, nullptr, &rcl, &pt, nullptr, nullptr, nullptr, 0xCC66); break;
        default: host.Fn<PFN_Escape>(INDEX_DrvEscape)(c.psoA, 37, 2, ps, 0, nullptr); break;
        }
        break;
    }
    }
    c.dwEnd = GetTickCount();
}

// A spooler thread: makes one call at a time when told to.
class CWorker {
public:
    // The thread starts last, once every member it uses is set.
    CWorker(const CDriverHost& host, const Objects& obj)
        : m_host(host),
          m_obj(obj),
          m_hGo(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_hDone(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          m_hThread(CreateThread(nullptr, 0, &CWorker::Main, this, 0, &m_dwThread))
    {
    }
    ~CWorker()
    {
        // A worker that never came back from the driver is left behind with its objects.
        if (m_bPending && WaitForSingleObject(m_hDone, kBoundMs) != WAIT_OBJECT_0) return;
        m_bQuit = true;
        SetEvent(m_hGo);
        WaitForSingleObject(m_hThread, kBoundMs);
        for (HANDLE h : {m_hThread, m_hGo, m_hDone}) CloseHandle(h);
    }
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    void Start(const Call& c)
    {
        m_call = c;
        m_bPending = true;
        SetEvent(m_hGo);
    }
    // True once the call has come back (within `ms`).
    bool Wait(DWORD ms)
    {
        if (m_bPending && WaitForSingleObject(m_hDone, ms) == WAIT_OBJECT_0) m_bPending = false;
        return !m_bPending;
    }
    bool Pending() const { return m_bPending; }
    HANDLE DoneEvent() const { return m_hDone; }
    DWORD ThreadId() const { return m_dwThread; }
    Call& Current() { return m_call; }

private:
    static DWORD WINAPI Main(LPVOID p)
    {
        auto* w = static_cast<CWorker*>(p);
        for (;;) {
            WaitForSingleObject(w->m_hGo, INFINITE);
            if (w->m_bQuit) return 0;
            Execute(w->m_host, w->m_obj, w->m_call);
            SetEvent(w->m_hDone);
        }
    }

    Call m_call;
    bool m_bPending = false;
    volatile bool m_bQuit = false;
    DWORD m_dwThread = 0;
    const CDriverHost& m_host;
    const Objects& m_obj;
    HANDLE m_hGo, m_hDone, m_hThread;
};

struct Slot {
    DHPDEV dhpdev = nullptr;
    HSURF hsurf = nullptr;
    SURFOBJ* pso = nullptr;
    std::set<DWORD> jobs; // documents this device may reach: started on it, or carried to it by a reset
    bool busy = false;    // a call with it is under way
};

class CSequence {
public:
    CSequence(const CDriverHost& host, uint32_t seed) : m_host(host), m_seed(seed), m_rng(seed) { }

    // Empty when every invariant held; otherwise what failed, with the seed and the calls.
    // `bWedged` is set when a call never came back (the driver cannot be used again).
    std::string Run(bool& bWedged)
    {
        FakeEng_FreeAll();
        FakeRender_Reset();
        SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_LOG", nullptr);
        m_obj.bitmap = FakeEng_CreateBitmap(3, 2, BMF_24BPP, TRUE);
        m_obj.devBitmap = FakeEng_CreateDeviceBitmap(3, 2);
        m_obj.brush = FakeEng_CreateBrush(0x00FF00, nullptr, 0, nullptr);
        const int nThreads = 2 + int(m_seed % 2);
        {
            std::vector<std::unique_ptr<CWorker>> workers;
            for (int i = 0; i < nThreads; ++i) workers.push_back(std::make_unique<CWorker>(m_host, m_obj));
            for (int step = 0; step < kSteps && m_failure.empty(); ++step) Step(workers, step);
            Cleanup(workers);
            for (auto& w : workers)
                if (w->Pending()) bWedged = true;
        }
        if (m_failure.empty()) CheckLedger();
        if (m_failure.empty() && !bWedged) CheckNormalDocument();
        if (m_failure.empty()) return {};
        std::string trace;
        for (const auto& line : m_trace) trace += "  " + line + "\n";
        return "seed " + std::to_string(m_seed) + " (replay: VUMO_RASTER_SEED=" + std::to_string(m_seed) +
            "): " + m_failure + "\n" + trace;
    }

private:
    void Fail(const std::string& what)
    {
        if (m_failure.empty()) m_failure = what;
    }
    int Rand(int n) { return int(m_rng() % uint32_t(n)); }

    static bool Alive(const Slot& s) { return s.dhpdev && !s.busy; }

    // A feasible call for a random slot: a device handle is used only while it is alive, and
    // a surface only while it is enabled, as the engine does.
    bool Pick(Call& c)
    {
        static const int weights[] = {3, 4, 2, 1, 2, 4, 3, 4, 3, 3};
        int total = 0;
        for (int w : weights) total += w;
        for (int tries = 0; tries < 20; ++tries) {
            int r = Rand(total), op = 0;
            while (r >= weights[op]) r -= weights[op++];
            c = Call{};
            c.op = Op(op);
            c.a = Rand(kSlots);
            c.b = Rand(8) == 0 ? c.a : Rand(kSlots);
            const Slot& a = m_slots[c.a];
            const Slot& b = m_slots[c.b];
            switch (c.op) {
            case Op::EnablePdev:
                if (a.dhpdev || a.busy) continue;
                break;
            case Op::EnableSurface:
            case Op::DisableSurface:
            case Op::DisablePdev:
                if (!Alive(a)) continue;
                break;
            case Op::Reset:
                if (!Alive(a) || !Alive(b)) continue;
                break;
            default:
                if (!Alive(a) || !a.pso) continue;
                break;
            }
            c.kind = Rand(5);
            c.job = ++m_nextJob;
            c.dhpdevA = a.dhpdev;
            c.dhpdevB = b.dhpdev;
            c.psoA = a.pso;
            return true;
        }
        return false;
    }

    std::string Describe(const Call& c, int thread) const
    {
        std::string s = "thread " + std::to_string(thread) + ": " + kOpNames[int(c.op)] + " " + std::to_string(c.a);
        if (c.op == Op::Reset) s += " -> " + std::to_string(c.b);
        if (c.op == Op::StartDoc) s += " job " + std::to_string(c.job);
        if (c.op == Op::Draw) s += " kind " + std::to_string(c.kind);
        return s;
    }

    void Dispatch(CWorker& w, Call c, int thread)
    {
        Slot& a = m_slots[c.a];
        if (c.op == Op::StartDoc) a.jobs.insert(c.job);
        c.allowed = a.jobs;
        a.busy = true;
        if (c.op == Op::Reset) m_slots[c.b].busy = true;
        m_trace.push_back(Describe(c, thread));
        w.Start(c);
    }

    // The library calls made so far went only to documents their caller may reach.
    void CheckJobs(const std::vector<std::unique_ptr<CWorker>>& workers, const std::set<DWORD>* pMainAllowed)
    {
        DWORD threads[256], jobs[256];
        const int n = FakeRender_TakeJobs(threads, jobs, 256);
        for (int i = 0; i < n; ++i) {
            const std::set<DWORD>* allowed = threads[i] == GetCurrentThreadId() ? pMainAllowed : nullptr;
            for (const auto& w : workers)
                if (w->ThreadId() == threads[i]) allowed = &w->Current().allowed;
            if (!allowed || !allowed->count(jobs[i]))
                Fail("a call went into the document of job " + std::to_string(jobs[i]) +
                     ", which its device never had");
        }
    }

    void Apply(CWorker& w)
    {
        Call& c = w.Current();
        Slot& a = m_slots[c.a];
        a.busy = false;
        if (c.op == Op::Reset) m_slots[c.b].busy = false;
        if (c.dwEnd - c.dwStart > kBoundMs) Fail(std::string(kOpNames[int(c.op)]) + " took longer than its bound");
        switch (c.op) {
        case Op::EnablePdev:
            a = Slot{};
            a.dhpdev = c.dhpdevOut;
            break;
        case Op::EnableSurface:
            if (c.hsurfOut && a.hsurf) Fail("a second surface for one device");
            if (c.hsurfOut) {
                a.hsurf = c.hsurfOut;
                a.pso = FakeEng_SurfObj(c.hsurfOut);
            }
            break;
        case Op::DisableSurface:
            a.hsurf = nullptr;
            a.pso = nullptr;
            break;
        case Op::DisablePdev: a = Slot{}; break;
        case Op::Reset:
            if (c.a != c.b) m_slots[c.b].jobs.insert(a.jobs.begin(), a.jobs.end());
            break;
        default: break;
        }
    }

    // Applies every call that has come back.
    void Collect(const std::vector<std::unique_ptr<CWorker>>& workers)
    {
        CheckJobs(workers, nullptr);
        for (auto& w : workers)
            if (w->Pending() && w->Wait(0)) Apply(*w);
    }

    // Waits for one of the waiting calls to come back; false when none does within its bound.
    bool AwaitOne(const std::vector<std::unique_ptr<CWorker>>& workers)
    {
        std::vector<HANDLE> events;
        DWORD dwOldest = GetTickCount();
        for (auto& w : workers)
            if (w->Pending()) {
                events.push_back(w->DoneEvent());
                dwOldest = std::min(dwOldest, w->Current().dwStart ? w->Current().dwStart : GetTickCount());
            }
        if (events.empty()) return true;
        const DWORD dwSpent = GetTickCount() - dwOldest;
        const DWORD dwLeft = dwSpent < kBoundMs ? kBoundMs - dwSpent : 0;
        const DWORD rc = WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, dwLeft + 100);
        if (rc >= WAIT_OBJECT_0 + events.size()) return false;
        // The event is an auto-reset one: hand it back to its worker's own wait.
        SetEvent(events[rc - WAIT_OBJECT_0]);
        Collect(workers);
        return true;
    }

    // The next call of engine or library function `f` fails.
    void Arm(int f)
    {
        const char* name =
            f < int(std::size(kEngFailures)) ? kEngFailures[f] : kSplFailures[f - int(std::size(kEngFailures))];
        if (f < int(std::size(kEngFailures)))
            FakeEng_FailNext(name);
        else
            FakeRender_FailNext(name);
        m_trace.push_back(std::string("  failing next ") + name);
    }

    void Step(const std::vector<std::unique_ptr<CWorker>>& workers, int step)
    {
        // Each seed fails one chosen function at one chosen step (the seeds walk through every
        // pair), besides a random one before a quarter of the steps.
        if (step == int(m_seed / uint32_t(kFailures)) % kSteps) Arm(int(m_seed % uint32_t(kFailures)));
        Collect(workers);
        std::vector<int> idle;
        for (int i = 0; i < int(workers.size()); ++i)
            if (!workers[i]->Pending()) idle.push_back(i);
        if (idle.empty()) {
            // Every thread waits for the lock: only a wait for itself can keep them there.
            if (!AwaitOne(workers)) Fail("every thread waits for the surface lock and none comes back");
            return;
        }
        const int t = idle[size_t(Rand(int(idle.size())))];
        Call c;
        if (!Pick(c)) return;
        if (Rand(4) == 0) Arm(Rand(kFailures));
        Dispatch(*workers[size_t(t)], c, t);
        if (workers[size_t(t)]->Wait(kWaitMs)) {
            CheckJobs(workers, nullptr);
            Apply(*workers[size_t(t)]);
        } else {
            m_trace.back() += " (waits)";
        }
    }

    // The engine lets every device go: surfaces first, then the devices, until the waiting
    // calls have come back and nothing is alive.
    void Cleanup(const std::vector<std::unique_ptr<CWorker>>& workers)
    {
        for (int round = 0; round < 4 * kSlots; ++round) {
            Collect(workers);
            bool bAlive = false;
            for (int i = 0; i < kSlots; ++i) {
                Slot& s = m_slots[i];
                if (!s.dhpdev) continue;
                bAlive = true;
                if (s.busy) continue;
                m_trace.push_back("main: DisableSurface+DisablePDEV " + std::to_string(i));
                host().Fn<PFN_DisableSurface>(INDEX_DrvDisableSurface)(s.dhpdev);
                host().Fn<PFN_DisablePDEV>(INDEX_DrvDisablePDEV)(s.dhpdev);
                CheckJobs(workers, &s.jobs);
                s = Slot{};
            }
            bool bPending = false;
            for (auto& w : workers) bPending |= w->Pending();
            if (!bAlive && !bPending) return;
            if (bPending && !AwaitOne(workers)) {
                Fail("a call did not come back within its bound after every other device was let go");
                return;
            }
        }
        Fail("devices still alive after the engine let them go");
    }

    void CheckLedger()
    {
        FakeRenderCounts n{};
        FakeRender_Counts(&n);
        if (n.maxOpen > 1) Fail(std::to_string(n.maxOpen) + " library documents were open at once");
        if (n.badHandle)
            Fail(std::to_string(n.badHandle) + " calls with a handle the library did not give or had ended");
        if (n.outside) Fail(std::to_string(n.outside) + " drawing calls outside a document");
        if (n.lost) Fail(std::to_string(n.lost) + " documents never ended before the library was unloaded");
        if (n.open || n.started != n.ended)
            Fail(std::to_string(n.started) + " documents given, " + std::to_string(n.ended) + " ended");
        if (RenderLibLoaded()) Fail("the rendering library is still loaded");
        if (FakeEng_LiveSurfaces() > FakeEng_Failed("EngDeleteSurface")) Fail("a surface was never deleted");
        if (FakeEng_LivePalettes() > FakeEng_Failed("EngDeletePalette")) Fail("a palette was never deleted");
    }

    // The lock is free for a thread that never took part, and a normal document on it comes
    // out as it should.
    void CheckNormalDocument()
    {
        FakeEng_FreeAll();
        FakeRender_Reset();
        CDevice d;
        bool bEnabled = false;
        {
            struct Arg {
                CSequence* self;
                CDevice* d;
                bool* ok;
            } arg{this, &d, &bEnabled};
            HANDLE h = CreateThread(
                nullptr, 0,
                [](LPVOID p) -> DWORD {
                    auto* a = static_cast<Arg*>(p);
                    *a->ok =
                        a->d->EnablePdev(a->self->host(), nullptr, nullptr) && a->d->EnableSurface(a->self->host());
                    return 0;
                },
                &arg, 0, nullptr);
            const bool bBack = WaitForSingleObject(h, kBoundMs) == WAIT_OBJECT_0;
            CloseHandle(h);
            if (!bBack) {
                Fail("the surface lock is not free after the sequence");
                return;
            }
        }
        if (!bEnabled) {
            d.Disable(host());
            Fail("a new device gets no surface after the sequence");
            return;
        }
        StartRenderLog();
        SURFOBJ* bm = FakeEng_CreateBitmap(3, 2, BMF_24BPP, TRUE);
        for (ULONG i = 0; i < bm->cjBits; ++i) static_cast<BYTE*>(bm->pvBits)[i] = BYTE(0x10 + i);
        RECTL rcl{0, 0, 3, 2};
        POINTL pt{0, 0};
        const bool bPrinted = host().Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(d.pso, const_cast<LPWSTR>(L"After"), 99) &&
            host().Fn<PFN_Page>(INDEX_DrvStartPage)(d.pso) &&
            host().Fn<PFN_CopyBits>(INDEX_DrvCopyBits)(d.pso, bm, nullptr, nullptr, &rcl, &pt) &&
            host().Fn<PFN_Page>(INDEX_DrvSendPage)(d.pso) && host().Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(d.pso, 0);
        d.Disable(host());
        const std::vector<std::string> got = RenderLog();
        SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_LOG", nullptr);
        if (!bPrinted) Fail("a normal document after the sequence was refused");
        const std::vector<std::string> expect = ExpectedDocument(bm);
        if (got != expect) {
            std::string s = "a normal document after the sequence came out as:\n";
            for (const auto& line : got) s += "    " + line + "\n";
            Fail(s);
        }
    }

    // The fake library's log of the normal document: the default settings of "Vumo Q1", one
    // page with the 3 x 2 copy (rows of 12 bytes: 9 of pixels, 3 of padding).
    static std::vector<std::string> ExpectedDocument(const SURFOBJ* bm)
    {
        const LONG desc[4] = {3, 2, 24, 12};
        const ULONG descTail[3] = {bm->iUniq, BMF_24BPP, 1}; // unique id, format, top-down flag
        const std::string settings = kDefaultSettingsHex;
        return {
            "SplStartDoc printer=0 job=99 name=After settings=" + settings,
            "SplStartPage doc=3340",
            "SlpCopyBits desc=" + Hex(desc, sizeof desc) + Hex(descTail, sizeof descTail) +
                " xlate=000000000000000004000000000000000000000000000000 entries=none"
                " rect=00000000000000000300000002000000 src=00000000000000000300000002000000"
                " bits=101112131415161718191a1b1c1d1e1f2021222324252627"
                " clip=0,1:00000000000000000300000002000000",
            "SplEndPage doc=3340",
            "SplEndDoc doc=3340",
        };
    }
    static const char kDefaultSettingsHex[];

    const CDriverHost& host() const { return m_host; }

    const CDriverHost& m_host;
    const uint32_t m_seed;
    std::mt19937 m_rng;
    Objects m_obj;
    Slot m_slots[kSlots];
    DWORD m_nextJob = 0;
    std::vector<std::string> m_trace;
    std::string m_failure;
};

// The defaults with the device name "Vumo Q1": 0x401, 0x500, 220 + 192 bytes, fields 0x0781FF5F,
// portrait, form 0 (513, 1057 x 1540), 300 dpi, colour, media type 270, "Vumo's customer!",
// "Vumo.oct", private field 126 = 3, byte 178 = 40.
const char CSequence::kDefaultSettingsHex[] =
    "560075006d006f0020005100310000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000001040005dc00c0005fff810701000102040621046400010007002c0102000100"
    "2c0101000100560075006d006f0020003400780036002000500068006f0074006f002000500061007000650072000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000010000000000000001000000"
    "030000000e01000001000000000000000000000000000000000000000000010000000000000064000000000000000000"
    "00000000640007000000000056756d6f277320637573746f6d6572210000000000000000000000000000000000000000"
    "0000000000000000000000000000000056756d6f2e6f6374000000000000000000000000000000000000000000000000"
    "000000000000000000000300000000001e00640000000000000000000500050000000000000000000900090000000000"
    "00000000000000000000000005002800000000000000000000000000";

class RasterDriverSequences : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeEng_FreeAll();
        ASSERT_TRUE(StartTestDriver(host));
    }
    void TearDown() override
    {
        host.Unload();
        FakeEng_FreeAll();
        FakeRender_Reset();
    }
    CDriverHost host;
};

int EnvNumber(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

} // namespace

TEST_F(RasterDriverSequences, OneDocumentAtATimeThroughEveryOrderAndFailure)
{
    const int one = EnvNumber("VUMO_RASTER_SEED", -1);
    const int first = one >= 0 ? one : 1;
    const int count = one >= 0 ? 1 : EnvNumber("VUMO_RASTER_SEEDS", kDefaultSeeds);
    int failed = 0;
    for (int seed = first; seed < first + count; ++seed) {
        bool bWedged = false;
        const std::string failure = CSequence(host, uint32_t(seed)).Run(bWedged);
        if (!failure.empty()) {
            ADD_FAILURE() << failure;
            if (++failed == 3) break;
        }
        // A thread still inside the driver: nothing after it can be trusted.
        if (bWedged) {
            ADD_FAILURE() << "seed " << seed << " left a thread inside the driver; stopping";
            break;
        }
    }
}
