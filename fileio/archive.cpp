// archive.cpp - Zip archive reader.  See archive.h for the contract.
//
// Every structure is read through bounds checks against the mapped file
// size: an offset or length that points outside the file makes the archive
// damaged, never a read outside the mapping.
#include "fileio/archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/crc32.h"
#include "fileio/inflate.h"
#include "platform/os.h"

ArchiveSlot* archive_slots = nullptr;
uint32_t archive_slot_count = 0;
uint32_t archive_slot_capacity = 0;

static bool archive_cleanup_registered = false;

static const uint32_t END_RECORD_SIGNATURE = 0x06054b50;
static const uint32_t CENTRAL_SIGNATURE = 0x02014b50;
static const uint32_t LOCAL_SIGNATURE = 0x04034b50;
static const uint32_t END_RECORD_WINDOW = 66000;
static const uint32_t CENTRAL_HEADER_SIZE = 46;
static const uint32_t LOCAL_HEADER_SIZE = 30;
// A Deflate stream cannot produce more than 1032 bytes per input byte (two
// one-bit codes per 258-byte copy).
static const uint64_t MAX_INFLATE_RATIO = 1032;
// The largest entry taken: above every file the program reads (the biggest
// terrain cache is some hundreds of MB), so that a small archive cannot make
// it allocate and decode gigabytes.
static const uint32_t MAX_ENTRY_SIZE = 1u << 30;

static uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
static uint32_t read_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The parsing both entry points share: finds the end record in `bytes` and
// appends a slot for them.  -1 (the bytes untouched) when they hold no end
// record or the table cannot grow.
static int32_t open_slot(const uint8_t* bytes, uint32_t size, const char* name, bool mapped)
{
    if (!archive_cleanup_registered) {
        atexit(archive_cleanup);
        archive_cleanup_registered = true;
    }
    // The slot keeps a signed size: archives of 2 GiB and more are refused.
    if (!bytes || !name || size > INT32_MAX) return -1;

    // The first signature in the last 66000 bytes wins.  Its two fields must
    // lie inside the file; a later signature would be even closer to the end.
    uint32_t start = size > END_RECORD_WINDOW ? size - END_RECORD_WINDOW : 0;
    const uint8_t* end_record = nullptr;
    for (uint32_t pos = start; pos + 4 <= size; pos++) {
        if (read_u32(bytes + pos) == END_RECORD_SIGNATURE) {
            if (pos + 20 <= size) end_record = bytes + pos;
            break;
        }
    }
    size_t name_length = strlen(name);
    char* name_copy = end_record ? static_cast<char*>(malloc(name_length + 1)) : nullptr;
    if (name_copy && archive_slot_count == archive_slot_capacity) {
        uint32_t capacity = archive_slot_capacity + 4;
        void* grown = realloc(archive_slots, size_t(capacity) * sizeof(ArchiveSlot));
        if (grown) {
            archive_slots = static_cast<ArchiveSlot*>(grown);
            memset(archive_slots + archive_slot_capacity, 0, 4 * sizeof(ArchiveSlot));
            archive_slot_capacity = capacity;
        } else {
            free(name_copy);
            name_copy = nullptr;
        }
    }
    if (!name_copy) return -1;
    memcpy(name_copy, name, name_length + 1);

    ArchiveSlot* slot = &archive_slots[archive_slot_count];
    slot->mapping = bytes;
    slot->mapped = mapped;
    slot->file_size = int32_t(size);
    slot->archive_name = name_copy;
    // An offset past the end is kept at the end: the first entry read there
    // then fails its bounds check.
    uint32_t directory_offset = read_u32(end_record + 16);
    slot->central_directory = bytes + (directory_offset < size ? directory_offset : size);
    slot->entry_count = read_u16(end_record + 10);
    slot->message[0] = 0;
    return int32_t(archive_slot_count++);
}

int32_t open_archive(const char* archive_path)
{
    uint32_t file_size = 0;
    const uint8_t* mapping =
        archive_path ? (const uint8_t*)map_whole_file(archive_path, INT32_MAX, &file_size)
                     : nullptr;
    int32_t slot = open_slot(mapping, file_size, archive_path, true);
    if (slot < 0 && mapping) unmap_file(const_cast<uint8_t*>(mapping), file_size);
    return slot;
}

int32_t open_archive_memory(const uint8_t* data, uint32_t size, const char* name)
{
    return open_slot(data, size, name, false);
}

void* extract_from_archive(uint32_t slot_index, const char* entry_name, uint32_t* size_out)
{
    if (size_out) *size_out = 0;
    if (slot_index >= archive_slot_capacity || !archive_slots[slot_index].mapping) return nullptr;
    ArchiveSlot* slot = &archive_slots[slot_index];
    if (!entry_name) entry_name = "";
    slot->entry_missing = false;
    snprintf(slot->message, sizeof slot->message,
             "Problem loading \"%.20s\" from \"%.20s\": archive is damaged", entry_name,
             slot->archive_name);

    const uint8_t* mapping = slot->mapping;
    const uint64_t file_size = uint64_t(slot->file_size);
    const size_t wanted_length = strlen(entry_name);
    uint64_t pos = uint64_t(slot->central_directory - mapping);
    const uint8_t* entry = nullptr;
    for (uint32_t i = 0; i < slot->entry_count; i++) {
        if (pos + CENTRAL_HEADER_SIZE > file_size) return nullptr;
        const uint8_t* header = mapping + pos;
        if (read_u32(header) != CENTRAL_SIGNATURE) return nullptr;
        uint32_t name_length = read_u16(header + 28);
        if (name_length == wanted_length) {
            if (pos + CENTRAL_HEADER_SIZE + name_length > file_size) return nullptr;
            if (memcmp(header + CENTRAL_HEADER_SIZE, entry_name, name_length) == 0) {
                entry = header;
                break;
            }
        }
        pos += CENTRAL_HEADER_SIZE + name_length + read_u16(header + 30) + read_u16(header + 32);
    }
    if (!entry) {
        slot->entry_missing = true;
        snprintf(slot->message, sizeof slot->message,
                 "Problem extracting \"%.20s\" from \"%.20s\": file not found in archive",
                 entry_name, slot->archive_name);
        return nullptr;
    }

    uint32_t flags = read_u16(entry + 8);
    uint32_t version = entry[6];
    uint32_t method = entry[10];
    if ((flags & 1) || version > 20 || (method & ~8u)) {
        snprintf(slot->message, sizeof slot->message,
                 "Problem extracting \"%.20s\" from \"%.20s\": invalid format (only Zip 2.0 "
                 "deflated/stored, non-encrypted archives are supported)",
                 entry_name, slot->archive_name);
        return nullptr;
    }

    uint64_t local = read_u32(entry + 42);
    if (local + LOCAL_HEADER_SIZE > file_size) return nullptr;
    if (read_u32(mapping + local) != LOCAL_SIGNATURE) return nullptr;
    uint64_t data =
        local + LOCAL_HEADER_SIZE + read_u16(mapping + local + 26) + read_u16(mapping + local + 28);
    if (data > file_size) return nullptr;
    uint32_t size = read_u32(entry + 24);
    uint64_t available = file_size - data;
    // Checked before allocating: data that cannot be there is not waited for.
    if (size > MAX_ENTRY_SIZE) return nullptr;
    if (method == 0 ? size > available : size > MAX_INFLATE_RATIO * available) return nullptr;

    uint8_t* buffer = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!buffer) return nullptr;
    uint32_t produced = size;
    if (method == 0) {
        memcpy(buffer, mapping + data, size);
    } else {
        if (!inflate_data(mapping + data, mapping + file_size, buffer, size)) {
            free(buffer);
            return nullptr;
        }
        produced = inflate_output_count();
    }
    // A stream that ends short of the declared size would hand out
    // uninitialised bytes as file contents, and a changed byte decodes (or
    // is copied) without complaint: the bytes produced must be the ones the
    // directory describes.
    if (produced != size || crc32_update(0, buffer, size) != read_u32(entry + 16)) {
        snprintf(slot->message, sizeof slot->message,
                 "Problem loading \"%.20s\" from \"%.20s\": entry is damaged (its CRC-32 or "
                 "size does not match the directory)",
                 entry_name, slot->archive_name);
        free(buffer);
        return nullptr;
    }
    if (size_out) *size_out = size;
    return buffer;
}

void close_archive(uint32_t slot_index)
{
    if (slot_index >= archive_slot_capacity || !archive_slots[slot_index].mapping) return;
    ArchiveSlot* slot = &archive_slots[slot_index];
    free(slot->archive_name);
    slot->archive_name = nullptr;
    if (slot->mapped) unmap_file(const_cast<uint8_t*>(slot->mapping), uint32_t(slot->file_size));
    slot->mapping = nullptr;
}

const char* archive_error_text(uint32_t slot_index)
{
    if (slot_index >= archive_slot_capacity || !archive_slots[slot_index].mapping) return nullptr;
    return archive_slots[slot_index].message;
}

void archive_cleanup()
{
    for (uint32_t i = 0; i < archive_slot_capacity; i++) close_archive(i);
    free(archive_slots);
    archive_slots = nullptr;
    archive_slot_count = 0;
    archive_slot_capacity = 0;
}
