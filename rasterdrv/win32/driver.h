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
void EnterSurfaceLock() noexcept;
void LeaveSurfaceLock() noexcept;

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
