// Fuzzes the Zip reader on whole archives, through its memory entry point:
// open, then extract every entry the central directory names, plus a name
// that is not there.  libFuzzer's exact-size block is the archive, so the
// sanitizer sees every read past its end, and no file is written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileio/archive.h"

static void check(bool condition)
{
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) return 0;
    int32_t slot = open_archive_memory(data, uint32_t(size), "fuzz.zip");
    if (slot < 0) return 0;
    const ArchiveSlot* s = &archive_slots[slot];
    check(s->mapping == data && !s->mapped);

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
            // The buffer must hold the size reported, and never more than the limit.
            check(got <= (1u << 30));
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
    archive_cleanup();  // slots are never reused: the table would grow with every run
    return 0;
}
