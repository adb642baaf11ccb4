/*
 * Trims a block inward to whole huge pages before advising the kernel; without MADV_HUGEPAGE it
 * does nothing.
 */
#include "terrain_build/memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

void advise_huge_pages(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = (uintptr_t)2 << 20;
    // Start rounds up, end down, sparing neighbouring memory: 3 to 7 MB becomes 4 to 6.
    uintptr_t begin = ((uintptr_t)block + huge - 1) & ~(huge - 1);
    uintptr_t end = ((uintptr_t)block + bytes) & ~(huge - 1);
    if (block && end > begin) madvise((void*)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
