// The device record (PDEV), the process-wide state of the driver and the helpers the entry
// points share: signature checks, the rendering library and scratch memory.
#pragma once
#include "rasterdrv/model/records.h"
#include <windows.h>
#include <winddi.h>
#include <cstddef>

namespace vumo::rasterdrv {

struct CPdev {
    DWORD dwSigStart;
    DriverSettings settings;
    HANDLE hPrinter;
    HANDLE hHeap;
    HINSTANCE hModule;
    HDEV hdev;
    PrinterData* pPrinterData;
    LONG lLogResolution;
    LONG lCopies;
    HPALETTE hpalDefault;
    HSURF hsurf;
    DWORD dwState;
    DWORD dwPageNumber;
    BYTE* pbRows; // block for the copied bitmap rows, kept until the document ends
    size_t cbRows;
    DWORD dwSigEnd;
};

// The PDEV behind a handle when both signatures are right; otherwise sets
// ERROR_INVALID_PARAMETER and returns null.
CPdev* ValidPdev(DHPDEV dhpdev) noexcept;
// The PDEV of a destination surface, checked the same way.
CPdev* SurfacePdev(SURFOBJ* pso) noexcept;

// Process-wide state.
HINSTANCE ModuleHandle() noexcept;

// The surface lock: one enabled device surface per process, and with it the rendering
// library and its document. It belongs to the PDEV that took it, not to a thread, so any
// spooler thread may release it.
// AcquireSurfaceLock waits, without a bound, while another PDEV holds the lock, and returns
// true once `pdev` holds it. It returns false at once, without waiting, when the calling
// thread took the lock for a PDEV whose surface is still enabled (waiting there would never
// end), and when `pdev` itself already has its surface.
bool AcquireSurfaceLock(const CPdev& pdev) noexcept;
// Gives the lock up when `pdev` holds it (or has it handed over by a reset); otherwise does
// nothing.
void ReleaseSurfaceLock(const CPdev& pdev) noexcept;
bool HoldsSurfaceLock(const CPdev& pdev) noexcept;
// DrvResetPDEV inside a document: the new PDEV carries the old one's document on, so it may
// take the lock over from the old one, whether the old surface is still enabled or not.
// Null forgets the hand-over (the document has ended).
void HandOverSurfaceLock(const CPdev& pdevOld, const CPdev* pdevNew) noexcept;
bool SurfaceLockHandedOver(const CPdev& pdev) noexcept; // `pdev` holds it, and a successor waits
// Forgets `pdev` as the taker of a handed-over lock (it is being disabled).
void ForgetSurfaceLockHandOver(const CPdev& pdev) noexcept;

// The rendering library, loaded by its full path from the printer-driver directory.
bool LoadRenderLib() noexcept;
void UnloadRenderLib() noexcept;
FARPROC RenderProc(const char* pszName) noexcept; // null when not loaded or missing
template <class F> F RenderFn(const char* pszName) noexcept
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(RenderProc(pszName)));
}
void* DocumentHandle() noexcept;
void SetDocumentHandle(void* hDoc) noexcept;
// Ends what `pdev` started in the rendering library (an open page, its document), unloads
// the library and clears the document state. Only for the PDEV that holds the surface lock.
void EndDocument(CPdev& pdev) noexcept;

// The PDEV's block for copied bitmap rows, grown to at least `cb` bytes; null when that
// cannot be had. Pages are the same size, so one block serves the whole job instead of a
// fresh multi-megabyte block per call.
BYTE* RowsBlock(CPdev& pdev, size_t cb) noexcept;

// Scratch memory from the PDEV's private heap, released with the object.
class CHeapBlock {
public:
    CHeapBlock(HANDLE hHeap, size_t cb) noexcept;
    ~CHeapBlock();
    CHeapBlock(const CHeapBlock&) = delete;
    CHeapBlock& operator=(const CHeapBlock&) = delete;
    BYTE* Get() const noexcept { return m_pb; }
    explicit operator bool() const noexcept { return m_pb != nullptr; }

private:
    HANDLE m_hHeap;
    BYTE* m_pb;
};

} // namespace vumo::rasterdrv
