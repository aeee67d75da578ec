// The descriptors a program leaves open, for the fault matrix: an LD_PRELOAD library whose
// destructor, which runs after the program's own static objects are gone, writes every
// descriptor open then that was not open when the program started (those it inherited are its
// parent's) to the file named by VUMO_FD_REPORT, one "FD TARGET" per line (nothing when the
// variable is not set). An empty file: none left.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_FD 1024
static unsigned char g_inherited[MAX_FD];

static void ListOpen(unsigned char* open_, int* own)
{
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    *own = dirfd(d);
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        const int fd = atoi(e->d_name);
        if (e->d_name[0] != '.' && fd >= 0 && fd < MAX_FD && fd != *own) open_[fd] = 1;
    }
    closedir(d);
}

__attribute__((constructor)) static void NoteInherited(void)
{
    int own = -1;
    ListOpen(g_inherited, &own);
}

__attribute__((destructor)) static void ReportDescriptors(void)
{
    const char* path = getenv("VUMO_FD_REPORT");
    if (!path || !*path) return;
    char lines[8192];
    size_t used = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    const int own = dirfd(d);
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.') continue;
        const int fd = atoi(e->d_name);
        if (fd <= 2 || fd == own || (fd < MAX_FD && g_inherited[fd])) continue;
        char link[64], target[512];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = 0;
        const int w = snprintf(lines + used, sizeof lines - used, "%d %s\n", fd, target);
        if (w > 0 && (size_t)w < sizeof lines - used) used += (size_t)w;
    }
    closedir(d);
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    if (used > 0 && write(out, lines, used) < 0) { }
    close(out);
}
