// archive.h - Zip archive reader (Zip 2.0: stored or deflated, not encrypted).
//
// open_archive() maps the whole file once and finds its end record;
// open_archive_memory() does the same for an archive already in memory (the
// caller keeps it there until close_archive or archive_cleanup; `name` is
// the archive's name in messages).  extract_from_archive() finds an entry by
// exact name and returns a new heap block of its uncompressed size (the
// caller frees it).  Each slot keeps the message of its last problem, and
// whether that was only an entry it does not hold (entry_missing).  Every
// byte read lies inside the archive's bytes.  An entry that declares more
// than 1 GiB (far above any file the program reads) is damaged: refused
// before anything is allocated for it.  What an entry yields must be what
// the central directory describes: its CRC-32 and its size; otherwise the
// entry is damaged ("entry is damaged (its CRC-32 or size does not match
// the directory)") and nothing is returned.
#pragma once
#include <cstdint>

struct ArchiveSlot {
    const uint8_t* mapping;  // null: never filled or closed
    bool mapped;             // the view of a file (unmapped on close), not the caller's memory
    int32_t file_size;
    char* archive_name;
    const uint8_t* central_directory;
    uint16_t entry_count;
    char message[160];
    bool entry_missing;  // the last extraction found no entry of its name
};

extern ArchiveSlot* archive_slots;
extern uint32_t archive_slot_count;
extern uint32_t archive_slot_capacity;

int32_t open_archive(const char* archive_path);
int32_t open_archive_memory(const uint8_t* data, uint32_t size, const char* name);
void* extract_from_archive(uint32_t slot, const char* entry_name, uint32_t* size_out);
void close_archive(uint32_t slot);
const char* archive_error_text(uint32_t slot);
void archive_cleanup();
