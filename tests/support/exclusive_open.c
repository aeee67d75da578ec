// A device file that refuses a second open, for tests: an LD_PRELOAD library that makes the
// path named by VUMO_EXCLUSIVE_DEVICE behave as the Linux USB printer-class driver does.
//
// Contract:
// - While one open(2) of that path (compared after resolving symbolic links) is open in any
//   process that runs with this library, every further open of it fails with EBUSY, in the
//   same process and in others. Other paths are untouched.
// - The hold is a flock(2) on the lock file VUMO_EXCLUSIVE_LOCK (default: the device path
//   with ".lock" appended); close(2) of the device's descriptor releases it, and so does the
//   end of the process. A descriptor duplicated with dup(2) or inherited by a child does not
//   carry the hold beyond the original's close.
// - Wraps open, open64, openat, openat64 and their _2 fortified forms, and close.
// Processes built with AddressSanitizer need ASAN_OPTIONS=verify_asan_link_order=0 with it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_TRACKED_FD 4096

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*CloseFn)(int);

static int g_lockOf[MAX_TRACKED_FD]; // device descriptor -> lock descriptor + 1

static void* Next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static int RealOpen(const char* path, int flags, mode_t mode)
{
    static OpenFn fn;
    if (!fn) fn = (OpenFn)Next("open");
    return fn(path, flags, mode);
}

static int RealClose(int fd)
{
    static CloseFn fn;
    if (!fn) fn = (CloseFn)Next("close");
    return fn(fd);
}

// Whether `path` (relative to `dirfd`) is the exclusive device.
static int IsDevice(int dirfd, const char* path)
{
    const char* want = getenv("VUMO_EXCLUSIVE_DEVICE");
    if (!want || !*want || !path) return 0;
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(want, a)) return 0;
    if (path[0] != '/' && dirfd != AT_FDCWD) return 0; // not used for devices by our programs
    if (!realpath(path, b)) return 0;
    return strcmp(a, b) == 0;
}

static int LockPath(char* out, size_t size)
{
    const char* lock = getenv("VUMO_EXCLUSIVE_LOCK");
    const int n = lock && *lock ? snprintf(out, size, "%s", lock)
                                : snprintf(out, size, "%s.lock", getenv("VUMO_EXCLUSIVE_DEVICE"));
    return n > 0 && (size_t)n < size;
}

// Opens the device once the hold is taken; EBUSY while another open holds it.
static int OpenExclusive(int dirfd, const char* path, int flags, mode_t mode)
{
    char lockPath[PATH_MAX];
    if (!LockPath(lockPath, sizeof lockPath)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int lock = RealOpen(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        RealClose(lock);
        errno = EBUSY;
        return -1;
    }
    static OpenAtFn openAt;
    if (!openAt) openAt = (OpenAtFn)Next("openat");
    const int fd = openAt(dirfd, path, flags, mode);
    if (fd < 0) {
        const int e = errno;
        RealClose(lock);
        errno = e;
        return -1;
    }
    if (fd < MAX_TRACKED_FD) g_lockOf[fd] = lock + 1; // beyond: held until the process ends
    return fd;
}

static mode_t ModeArg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

static int OpenPath(const char* path, int flags, mode_t mode)
{
    if (IsDevice(AT_FDCWD, path)) return OpenExclusive(AT_FDCWD, path, flags, mode);
    return RealOpen(path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenPath(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return OpenPath(path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    return open(path, flags);
}

int __open64_2(const char* path, int flags)
{
    return open(path, flags);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (IsDevice(dirfd, path)) return OpenExclusive(dirfd, path, flags, mode);
    static OpenAtFn fn;
    if (!fn) fn = (OpenAtFn)Next("openat");
    return fn(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    return openat(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags)
{
    return openat(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags)
{
    return openat(dirfd, path, flags);
}

int close(int fd)
{
    const int r = RealClose(fd);
    if (fd >= 0 && fd < MAX_TRACKED_FD && g_lockOf[fd]) {
        RealClose(g_lockOf[fd] - 1);
        g_lockOf[fd] = 0;
    }
    return r;
}
