// Placeholder until the Zip reader lands: no archive ever opens.
#include "fileio/archive.h"

ArchiveSlot* archive_slots = nullptr;
uint32_t archive_slot_count = 0;
uint32_t archive_slot_capacity = 0;

int32_t open_archive(const char*) { return -1; }
void* extract_from_archive(uint32_t, const char*, uint32_t* size_out)
{
    if (size_out) *size_out = 0;
    return nullptr;
}
void close_archive(uint32_t) {}
const char* archive_error_text(uint32_t) { return nullptr; }
void archive_cleanup() {}
