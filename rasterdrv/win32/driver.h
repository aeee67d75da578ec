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
    volatile LONG lLastThread; // the thread that called the driver with this PDEV last
    DWORD dwSigEnd;
};

// The PDEV behind a handle when both signatures are right; otherwise sets
// ERROR_INVALID_PARAMETER and returns null. Notes the calling thread as the PDEV's last.
CPdev* ValidPdev(DHPDEV dhpdev) noexcept;
// The PDEV of a destination surface, checked the same way.
CPdev* SurfacePdev(SURFOBJ* pso) noexcept;

// Process-wide state.
HINSTANCE ModuleHandle() noexcept;

// The surface lock: one enabled device surface per process, and with it the rendering
// library and its one document. It belongs to a PDEV (the holder), not to a thread, so any
// spooler thread may release it; the open document, when there is one, is the holder's.
// Everything below is called inside a CLockScope, which guards this state and is held across
// every call into the rendering library, so that no document ends under a call still in it.
// The scope may be entered again by the thread that holds it (the engine's services called
// from a drawing call may call back into the driver).
class CLockScope {
public:
    CLockScope() noexcept;
    ~CLockScope();
    CLockScope(const CLockScope&) = delete;
    CLockScope& operator=(const CLockScope&) = delete;
};

// How AcquireSurfaceLock granted the lock, for UndoSurfaceLock.
struct SurfaceGrant {
    enum Kind { Free, Reserved, TakenOver } kind = Free;
    CPdev* pPrevious = nullptr; // the holder a reset's new PDEV took the lock over from
    DWORD dwPrevState = 0, dwPrevPage = 0, dwState = 0, dwPage = 0;
};
// Gives `pdev` the lock for its surface: at once when the lock is free, reserved for it, or
// handed to it by DrvResetPDEV of the holder (the holder's document, if any, comes along).
// Otherwise waits, without a bound, until another thread lets the lock go. Refuses (false)
// at once when `pdev` already has its surface, and whenever waiting could never end: the
// calling thread is the one that used the holder last, so no other thread is known to be
// going to release it. Waiters check that again each time the holder changes.
bool AcquireSurfaceLock(CPdev& pdev, SurfaceGrant& grant) noexcept;
// The surface could not be made after all: the lock goes back to where it was.
void UndoSurfaceLock(CPdev& pdev, const SurfaceGrant& grant) noexcept;
// `pdev` lets the lock go (its surface or the PDEV is disabled): a reset's new PDEV takes it
// over together with the open document; otherwise the open document is ended (page, document,
// library) and the lock is free. Nothing when `pdev` is not the holder.
void LeaveSurfaceLock(CPdev& pdev) noexcept;
bool HoldsSurfaceLock(const CPdev& pdev) noexcept;
// DrvResetPDEV: the new PDEV may take the lock over from the old one (the holder) when its
// surface is enabled, before the old surface is disabled or after.
void HandOverSurfaceLock(CPdev& pdevOld, CPdev& pdevNew) noexcept;
// `pdev` is going away: it is no longer the one a hand-over waits for.
void ForgetSurfaceLockHandOver(const CPdev& pdev) noexcept;
// The holder starts a new document: no reset's new PDEV takes the lock over any more.
void ForgetSurfaceLockSuccessor() noexcept;

// The rendering library, loaded by its full path from the printer-driver directory; loaded
// only while a document is open.
bool LoadRenderLib() noexcept;
void UnloadRenderLib() noexcept;
FARPROC RenderProc(const char* pszName) noexcept; // null when not loaded or missing
template <class F> F RenderFn(const char* pszName) noexcept
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(RenderProc(pszName)));
}
void* DocumentHandle() noexcept; // the library's open document, or null
void SetDocumentHandle(void* hDoc) noexcept;
// True when `pdev` holds the lock and the library has a document open: the only state in
// which pages and drawing of `pdev` reach the library.
bool OwnsDocument(const CPdev& pdev) noexcept;
// The PDEV of a destination surface when it owns the open document; null otherwise (with
// ERROR_INVALID_PARAMETER for a bad PDEV).
CPdev* DocumentPdev(SURFOBJ* pso) noexcept;
// Ends the open document of `pdev` (an open page, then the document), unloads the library
// and clears the PDEV's document state. Only for the owner of the document.
void EndDocument(CPdev& pdev) noexcept;
// Clears the PDEV's document and page state and lets its rows block go.
void ClearDocumentState(CPdev& pdev) noexcept;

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
