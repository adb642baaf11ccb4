// Fuzzes the fine cache's check: the first byte says whether the caller
// expects the identity the file's own header claims (so that the size and
// layout checks are reached) or a fixed one; the rest is the file, in a
// block of its own size.  A file that is taken has exactly the size of its
// side's records, each of which is then read; one that is refused leaves
// the hierarchy as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terrain_build/fine.h"

static void check(bool condition)
{
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    FineCacheHeader expected{};
    expected.side = 17;
    expected.vertical_scale = 1.0f;
    if ((data[0] & 1) && file.size() >= sizeof expected)
        memcpy(&expected, file.data(), sizeof expected);
    fine_vertices = nullptr;
    terrain_levels = 0;
    if (install_fine_terrain(file.empty() ? nullptr : file.data(), file.size(), expected, nullptr) <
        0) {
        check(fine_vertices == nullptr && terrain_levels == 0);
        return 0;
    }
    check(terrain_side_valid(terrain_side) && file.size() == fine_cache_size(terrain_side));
    int64_t sum = 0;
    for (int32_t i = 0; i < vertex_count; i++)
        sum += (int64_t)fine_vertices[i].delta + fine_vertices[i].error;
    for (const BaseVertex& b : base_vertices) sum += b.x + b.y;
    check(sum != INT64_MIN);
    fine_vertices = nullptr;
    return 0;
}
