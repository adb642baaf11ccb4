// Search roots and file buffers.  See files.h for the contract.
#include "fileio/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/archive.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

SearchRoot* search_roots = nullptr;
FileBuffer* file_buffers = nullptr;
uint32_t file_buffer_count = 0;
uint32_t file_buffer_capacity = 0;
void (*file_cleanup_texture_table)() = nullptr;
void* (*file_table_realloc)(void*, size_t) = realloc;

static char file_path[256];
static bool cleanup_registered = false;

// Appends one entry, growing the table by 10 zero-filled entries when full.
// Returns false when the table cannot grow; nothing is recorded then.
static bool record_buffer(int32_t kind, void* data, uint32_t size)
{
    if (file_buffer_count == file_buffer_capacity) {
        uint32_t capacity = file_buffer_capacity + 10;
        if (capacity < file_buffer_capacity) return false;
        void* grown = file_table_realloc(file_buffers, (size_t)capacity * sizeof(FileBuffer));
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

int32_t directory_exists(const char* path)
{
    if (!path || !*path) return 0;
#ifdef _WIN32
    char pattern[256];
    if (strlen(path) > 253) return 0;
    snprintf(pattern, sizeof pattern, "%s%s", path, "/*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
#else
    // Same limit as the search pattern the Windows side builds.
    if (strlen(path) > 253) return 0;
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
#endif
}

// Maps the whole file at file_path read-only, or returns null (missing,
// unreadable, not a regular file, empty, or too large for 32 bits).
static void* map_whole_file(uint32_t* size)
{
#ifdef _WIN32
    int descriptor = _open(file_path, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) return nullptr;
    struct _stat64 info;
    void* view = nullptr;
    if (_fstat64(descriptor, &info) == 0 && (info.st_mode & _S_IFREG) && info.st_size > 0 &&
        info.st_size <= 0xFFFFFFFFll) {
        *size = (uint32_t)info.st_size;
        view = map_file(nullptr, *size, 1, 2, descriptor, 0);
    }
    _close(descriptor);
    return view;
#else
    int descriptor = open(file_path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info;
    void* view = nullptr;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        (unsigned long long)info.st_size <= 0xFFFFFFFFull) {
        *size = (uint32_t)info.st_size;
        view = map_file(nullptr, *size, 1, 2, descriptor, 0);
    }
    close(descriptor);
    return view;
#endif
}

void* load_file(const char* file_name, uint32_t* size_out)
{
    if (size_out) *size_out = 0;
    if (!file_name) return nullptr;
    for (SearchRoot* root = search_roots; root; root = root->next) {
        int32_t kind = BUFFER_MAPPED;
        uint32_t size = 0;
        void* data = nullptr;
        int length =
            snprintf(file_path, sizeof file_path, "%s%c%s", root->name, PATH_SEPARATOR, file_name);
        // A path that does not fit is absent from this directory; the
        // archive of the same root is still asked.
        if (length >= 0 && (size_t)length < sizeof file_path) data = map_whole_file(&size);
        if (!data && root->archive >= 0) {
            kind = BUFFER_EXTRACTED;
            size = 0;
            data = extract_from_archive((uint32_t)root->archive, file_name, &size);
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

void* map_file(void* address_hint, uint32_t length, int32_t protection, int32_t sharing,
               int32_t descriptor, uint32_t offset)
{
    if (!(protection & 1)) return nullptr;
    bool write = (protection & 2) != 0;
    if (write && sharing != 1 && sharing != 2) return nullptr;
    if (length == 0) return nullptr;
#ifdef _WIN32
    DWORD page = write ? PAGE_READWRITE : PAGE_READONLY;
    DWORD access = !write ? FILE_MAP_READ : sharing == 1 ? FILE_MAP_WRITE : FILE_MAP_COPY;
    HANDLE handle = (HANDLE)_get_osfhandle(descriptor);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE mapping = CreateFileMappingA(handle, nullptr, page, 0, length, nullptr);
    if (!mapping) return nullptr;
    void* view = MapViewOfFileEx(mapping, access, 0, offset, length, address_hint);
    CloseHandle(mapping);
    return view;
#else
    int prot = write ? PROT_READ | PROT_WRITE : PROT_READ;
    int flags = write && sharing == 1 ? MAP_SHARED : MAP_PRIVATE;
    void* view = mmap(address_hint, length, prot, flags, descriptor, (off_t)offset);
    return view == MAP_FAILED ? nullptr : view;
#endif
}

void unmap_file(void* view, uint32_t length)
{
    if (!view) return;
#ifdef _WIN32
    (void)length;
    UnmapViewOfFile(view);
#else
    munmap(view, length);
#endif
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
    if (file_cleanup_texture_table) file_cleanup_texture_table();
}
