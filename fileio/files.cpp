// Search roots and file buffers.  See files.h for the contract.
#include "fileio/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/archive.h"
#include "platform/os.h"

SearchRoot* search_roots = nullptr;
FileBuffer* file_buffers = nullptr;
uint32_t file_buffer_count = 0;
uint32_t file_buffer_capacity = 0;
FileHooks file_hooks = {nullptr, realloc};

static char file_path[256];
static bool cleanup_registered = false;

// Appends one entry, growing the table by 10 zero-filled entries when full.
// Returns false when the table cannot grow; nothing is recorded then.
static bool record_buffer(int32_t kind, void* data, uint32_t size)
{
    if (file_buffer_count == file_buffer_capacity) {
        uint32_t capacity = file_buffer_capacity + 10;
        if (capacity < file_buffer_capacity) return false;
        void* grown = file_hooks.table_realloc(file_buffers, (size_t)capacity * sizeof(FileBuffer));
        if (!grown) return false;
        file_buffers = (FileBuffer*)grown;
        memset(file_buffers + file_buffer_capacity, 0,
               (size_t)(capacity - file_buffer_capacity) * sizeof(FileBuffer));
        file_buffer_capacity = capacity;
    }
    file_buffers[file_buffer_count].kind = kind;
    file_buffers[file_buffer_count].data = data;
    file_buffers[file_buffer_count].size = size;
    file_buffer_count++;
    return true;
}

static void release_entry(FileBuffer* entry)
{
    if (entry->kind == BUFFER_MAPPED)
        unmap_file(entry->data, entry->size);
    else
        free(entry->data);
    entry->data = nullptr;
}

int32_t add_search_root(const char* root)
{
    if (!cleanup_registered) {
        cleanup_registered = true;
        atexit(file_cleanup);
    }
    if (!root) return -1;
    // Names that do not fit the fixed buffers (with ".zip" appended) are
    // refused rather than cut into a different name.
    if (strlen(root) > 251) return -1;
    int32_t directory = directory_exists(root);
    char archive_path[256];
    snprintf(archive_path, sizeof archive_path, "%s.zip", root);
    int32_t slot = open_archive(archive_path);
    // A file there that is no archive is damaged, not absent: said.
    if (slot < 0 && file_kind(archive_path) == FILE_REGULAR)
        fprintf(stderr, "Problem opening \"%.20s\": not a Zip archive\n", archive_path);
    if (slot < 0 && !directory) return -1;

    SearchRoot* entry = (SearchRoot*)calloc(1, sizeof(SearchRoot));
    if (!entry) {
        // The archive stays in its slot until the archive clean-up.
        return -1;
    }
    entry->archive = slot < 0 ? -1 : slot;
    memcpy(entry->name, root, strlen(root) + 1);
    entry->next = search_roots;
    search_roots = entry;
    return 0;
}

void* load_file(const char* file_name, uint32_t* size_out)
{
    if (size_out) *size_out = 0;
    if (!file_name) return nullptr;
    for (SearchRoot* root = search_roots; root; root = root->next) {
        int32_t kind = BUFFER_READ;
        uint32_t size = 0;
        void* data = nullptr;
        int length =
            snprintf(file_path, sizeof file_path, "%s%c%s", root->name, PATH_SEPARATOR, file_name);
        // A path that does not fit is absent from this directory; the
        // archive of the same root is still asked.
        if (length >= 0 && (size_t)length < sizeof file_path)
            data = read_whole_file(file_path, UINT32_MAX, &size);
        if (!data && root->archive >= 0) {
            kind = BUFFER_EXTRACTED;
            size = 0;
            data = extract_from_archive((uint32_t)root->archive, file_name, &size);
            // A damaged or unsupported entry is said (the archive's own
            // message); one the archive does not hold is only absent.
            const char* problem = data ? nullptr : archive_error_text((uint32_t)root->archive);
            if (problem && !archive_slots[root->archive].entry_missing)
                fprintf(stderr, "%s\n", problem);
        }
        if (!data) continue;
        if (!record_buffer(kind, data, size)) {
            FileBuffer lost = {kind, data, size};
            release_entry(&lost);
            return nullptr;
        }
        if (size_out) *size_out = size;
        return data;
    }
    return nullptr;
}

void* alloc_buffer(uint32_t size)
{
    // Zeroed: callers that leave gaps (the terrain records) get no stray
    // bytes, and a fresh block from the system costs no extra pass.
    void* data = calloc(1, size ? size : 1);
    if (!data) return nullptr;
    if (!record_buffer(BUFFER_ALLOCATED, data, size)) {
        free(data);
        return nullptr;
    }
    return data;
}

void release_buffer(const void* buffer)
{
    if (!buffer) return;
    for (uint32_t i = 0; i < file_buffer_count; i++) {
        if (file_buffers[i].data == buffer) {
            release_entry(&file_buffers[i]);
            return;
        }
    }
}

void file_cleanup()
{
    while (search_roots) {
        SearchRoot* next = search_roots->next;
        free(search_roots);
        search_roots = next;
    }
    for (uint32_t i = 0; i < file_buffer_count; i++)
        if (file_buffers[i].data) release_entry(&file_buffers[i]);
    free(file_buffers);
    file_buffers = nullptr;
    file_buffer_count = 0;
    file_buffer_capacity = 0;
    if (file_hooks.cleanup_texture_table) file_hooks.cleanup_texture_table();
}
