// Fuzzes the Zip reader on whole archive files: open, then extract every
// entry the central directory names, plus a name that is not there.  The
// archive is read into an exact-size heap block instead of a page-rounded
// mapping, so that the sanitizer sees every read past the end of the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "fileio/archive.h"
#include "fileio/files.h"

void* map_file(void*, uint32_t length, int32_t protection, int32_t, int32_t descriptor,
               uint32_t offset)
{
    if (!(protection & 1) || length == 0) return nullptr;
    void* view = malloc(length);
    if (!view) return nullptr;
    if (pread(descriptor, view, length, off_t(offset)) != ssize_t(length)) {
        free(view);
        return nullptr;
    }
    return view;
}

void unmap_file(void* view, uint32_t) { free(view); }

static void check(bool condition)
{
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        const char* dir = getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_archive." +
               std::to_string(getpid()) + ".zip";
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    int32_t slot = open_archive(path.c_str());
    if (slot < 0) return 0;
    const ArchiveSlot* s = &archive_slots[slot];

    // The names the central directory lists, read with our own bounds checks.
    std::vector<std::string> names;
    size_t pos = size_t(s->central_directory - s->mapping);
    for (uint32_t i = 0; i < s->entry_count && i < 64; i++) {
        if (pos + 46 > size) break;
        const uint8_t* h = data + pos;
        size_t n = size_t(h[28] | h[29] << 8);
        if (pos + 46 + n > size) break;
        names.emplace_back(reinterpret_cast<const char*>(h + 46), n);
        pos += 46 + n + size_t(h[30] | h[31] << 8) + size_t(h[32] | h[33] << 8);
    }
    names.emplace_back("no such entry");

    for (const std::string& name : names) {
        if (name.find('\0') != std::string::npos) continue;
        uint32_t got = 12345;
        void* buffer = extract_from_archive(uint32_t(slot), name.c_str(), &got);
        check(archive_error_text(uint32_t(slot)) != nullptr);
        if (buffer) {
            // The buffer must hold the size reported.
            if (got) {
                volatile uint8_t last = static_cast<uint8_t*>(buffer)[got - 1];
                (void)last;
            }
            free(buffer);
        } else {
            check(got == 0);
        }
    }
    close_archive(uint32_t(slot));
    check(archive_error_text(uint32_t(slot)) == nullptr);
    return 0;
}
