// archive.h - Zip archive reader (Zip 2.0: stored or deflated, not encrypted).
//
// open_archive() maps the whole file once and finds its end record;
// extract_from_archive() finds an entry by exact name and returns a new heap
// block of its uncompressed size (the caller frees it).  Each slot keeps the
// message of its last problem.  Every byte read lies inside the mapping.
#pragma once
#include <cstdint>

struct ArchiveSlot {
    const uint8_t* mapping;  // null: never filled or closed
    int32_t file_size;
    char* archive_name;
    const uint8_t* central_directory;
    uint16_t entry_count;
    char message[160];
};

extern ArchiveSlot* archive_slots;
extern uint32_t archive_slot_count;
extern uint32_t archive_slot_capacity;

int32_t open_archive(const char* archive_path);
void* extract_from_archive(uint32_t slot, const char* entry_name, uint32_t* size_out);
void close_archive(uint32_t slot);
const char* archive_error_text(uint32_t slot);
void archive_cleanup();
