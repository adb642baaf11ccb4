// Large working blocks of the terrain build.
#pragma once
#include <cstddef>

// Asks the system to back the 2 MB-aligned interior of a large, still
// untouched block with huge pages: fewer page faults while it is filled and
// fewer TLB misses in the scattered fill.  A hint only; the contents and the
// way the block is freed do not change.
void advise_huge_pages(void* block, size_t bytes);
