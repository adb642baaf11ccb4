// Fuzzes the heightmap import.  The first byte picks the file's kind by its
// name (PNG, raw 16-bit, .hgt), the vertical scale and the format; the rest
// is the file, an exact-size block, so a read past its end is caught by the
// sanitizer.  A file that imports gives a grid of the asked side: in bytes
// whose every offset fits its byte, or in fine steps within the format's
// range; one that does not gives a one-line reason.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terrain_build/import.h"

static void check(bool condition)
{
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const char* names[4] = {"f.png", "f.r16", "f.hgt", "f.raw"};
    const char* name = names[data[0] & 3];
    const float vscale = (data[0] & 4) ? 2.0f : 1.0f;
    // The file alone, in a block of its own size.
    std::vector<uint8_t> file(data + 1, data + size);
    const uint8_t* bytes = file.empty() ? nullptr : file.data();

    char error[200] = "";
    const int32_t kind = heightmap_kind(name, bytes, file.size());
    HeightmapInfo info;
    if (read_heightmap_header(bytes, file.size(), kind, &info, error, sizeof error) < 0) {
        check(error[0] != 0 && !strchr(error, '\n'));
        return 0;
    }
    check(info.width >= 2 && info.height >= 2 && info.width <= 16384 && info.height <= 16384);
    // Small sides keep every run quick; the parsers see the same bytes.
    uint32_t side = heightmap_side(info.width, info.height);
    if (side > 129) side = 129;
    HeightmapReport report;
    if (data[0] & 8) {
        HeightmapSettings settings;
        settings.side = side;
        settings.vscale = vscale;
        settings.true_scale = (data[0] & 16) != 0;
        settings.scale = (data[0] & 32) ? 25.0 : 0.0;
        uint32_t* fine =
            import_heightmap_fine(bytes, file.size(), kind, settings, &report, error, sizeof error);
        if (!fine) {
            check(error[0] != 0 && !strchr(error, '\n'));
            return 0;
        }
        for (size_t i = 0; i < (size_t)side * side; i++) check(fine[i] <= FINE_STEP_MAX);
        free(fine);
        return 0;
    }
    uint8_t* h =
        import_heightmap(bytes, file.size(), kind, side, vscale, &report, error, sizeof error);
    if (!h) {
        check(error[0] != 0 && !strchr(error, '\n'));
        return 0;
    }
    check(report.side == side && report.minimum <= report.maximum);
    // Fitted already: another fit changes nothing.
    int32_t largest = 0;
    check(fit_offsets(h, side, &largest) == 0 && largest == 0);
    free(h);
    return 0;
}
