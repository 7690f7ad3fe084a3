// Preloaded into the compilers of the build (cmake/QuorvHugePages.cmake): asks the kernel to back
// their large private anonymous mappings with transparent huge pages.
//
// A compile unit of this project touches 0.5 to 3 GB, most of it GCC's collected heap, which GCC
// maps itself a megabyte or two at a time. Where the machine leaves huge pages to the programs that
// ask for them (`madvise`, Debian's default), every access to that heap then walks 4 KiB page tables
// and misses the TLB, which costs most under a hypervisor. Thread stacks are left as they are.
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kLeast = 1 << 20 };

// The system call itself, so that nothing here depends on how the C library resolves its own mmap.
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    void* mapped = (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    const int anonymous_private = MAP_ANONYMOUS | MAP_PRIVATE;
    if (mapped != MAP_FAILED && (flags & anonymous_private) == anonymous_private &&
        (flags & (MAP_STACK | MAP_GROWSDOWN)) == 0 && length >= kLeast)
        (void)madvise(mapped, length, MADV_HUGEPAGE);  // advice only: refused, nothing changes
    return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
