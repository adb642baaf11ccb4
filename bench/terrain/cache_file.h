// cache_file.h - the terrain cache file read whole into memory, for the
// benchmark and the tests (the program itself maps it through load_terrain).
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include <cstring>

#include "terrain_build/fine.h"
#include "terrain_build/terrain.h"

// The whole file; empty when it is missing, empty, over 4 GiB or cannot be
// read whole.
inline std::vector<uint8_t> read_whole_file(const char* path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path, "rb");
    if (!f) return bytes;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size > 0 && (unsigned long)size <= UINT32_MAX) {
        bytes.resize((size_t)size);
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    fclose(f);
    return bytes;
}

// Installs a cache file's bytes in place, either format: a fine cache (by its
// header, taken for whatever source it names) or a byte one.
inline bool install_any_cache(std::vector<uint8_t>& bytes)
{
    if (bytes.size() >= sizeof(FineCacheHeader) && memcmp(bytes.data(), "FLYFINE", 8) == 0) {
        FineCacheHeader expected;
        memcpy(&expected, bytes.data(), sizeof expected);
        return install_fine_terrain(bytes.data(), bytes.size(), expected, nullptr) == 0;
    }
    return !bytes.empty() && install_terrain(bytes.data(), (uint32_t)bytes.size(), 0) == 0;
}

// Reads the cache file and installs its hierarchy in place, as load_terrain
// does, but without search roots and without starting the producer.  The
// bytes stay until the next call.
inline bool install_cache_file(const char* path)
{
    static std::vector<uint8_t> bytes;
    bytes = read_whole_file(path);
    return install_any_cache(bytes);
}
