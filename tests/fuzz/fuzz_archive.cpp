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
#include "platform/os.h"

void* map_whole_file(const char* path, uint64_t max_size, uint32_t* size_out)
{
    *size_out = 0;
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    if (bytes.empty() || bytes.size() > max_size) return nullptr;
    void* view = malloc(bytes.size());
    if (!view) return nullptr;
    memcpy(view, bytes.data(), bytes.size());
    *size_out = uint32_t(bytes.size());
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
