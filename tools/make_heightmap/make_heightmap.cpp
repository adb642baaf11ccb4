// make_heightmap - writes heightmap files of simple shapes: the shipped
// sample (data/island.png) and the test fixtures of the import.
//
//   make_heightmap [--shape S] [--size WxH] [--format F] OUT
//
// S: island (default; value noise under a round falloff), cone (1 at the
// centre, 0 at the nearer edge and beyond), ramp (0 at column 0 to the full
// value at the last column), cliff (0 left of the middle column, the full
// value from it on).  WxH: 640x480 by default.  F: grey16 (default), grey8,
// rgb8, rgba16, palette (8-bit indices into a grey palette: a type the
// import refuses), r16 (raw little-endian, square only), hgt (big-endian
// signed metres 0 to 3000, 1201 or 3601 square, every 97th sample void).
// The output depends on the arguments alone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/make_heightmap/png_encode.h"
#include "tools/usage.h"

namespace {

uint32_t mix(uint32_t x, uint32_t y, uint32_t octave)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ octave * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

double lattice(uint32_t x, uint32_t y, uint32_t octave) { return mix(x, y, octave) / 4294967295.0; }

// Value noise, smoothly interpolated, five octaves.
double noise(double u, double v)
{
    double sum = 0, amplitude = 0.5, frequency = 4;
    for (uint32_t o = 0; o < 5; o++) {
        const double x = u * frequency, y = v * frequency;
        const uint32_t i = (uint32_t)x, j = (uint32_t)y;
        double fx = x - i, fy = y - j;
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        const double top = lattice(i, j, o) + (lattice(i + 1, j, o) - lattice(i, j, o)) * fx;
        const double bottom =
            lattice(i, j + 1, o) + (lattice(i + 1, j + 1, o) - lattice(i, j + 1, o)) * fx;
        sum += amplitude * (top + (bottom - top) * fy);
        amplitude *= 0.5;
        frequency *= 2;
    }
    return sum;
}

// The shape at column x, row y, from 0 to 1.
double shape(const std::string& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    if (s == "ramp") return (double)x / (w - 1);
    if (s == "cliff") return x >= w / 2 ? 1.0 : 0.0;
    if (s == "cone") {
        const double r = std::hypot(x - cx, y - cy) / std::min(cx, cy);
        return r < 1 ? 1 - r : 0;
    }
    const double u = (double)x / (w - 1), v = (double)y / (h - 1) * h / w;
    const double r = std::hypot(x - cx, y - cy) / std::min(cx, cy);
    const double falloff = r < 1 ? std::pow(1 - r * r, 1.5) : 0;
    const double n = noise(u, v);
    return std::min(1.0, falloff * (0.25 + 1.1 * n * n));
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    const bool whole = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && whole;
}

const char usage_text[] =
    "usage: make_heightmap [--shape island|cone|ramp|cliff] [--size WxH]\n"
    "                      [--format grey16|grey8|rgb8|rgba16|palette|r16|hgt] OUT\n";

int usage() { return usage_error(usage_text); }

}  // namespace

int main(int argc, char** argv)
{
    const char* const options[] = {"--shape", "--size", "--format", nullptr};
    if (int status = check_options(argc, argv, usage_text, options); status >= 0) return status;
    std::string shape_name = "island", format = "grey16";
    uint32_t w = 640, h = 480;
    const char* out = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--shape" && i + 1 < argc) {
            shape_name = argv[++i];
        } else if (a == "--format" && i + 1 < argc) {
            format = argv[++i];
        } else if (a == "--size" && i + 1 < argc) {
            if (sscanf(argv[++i], "%ux%u", &w, &h) != 2 || w < 2 || h < 2 || w > 16384 || h > 16384)
                return usage();
        } else if (!out && a[0] != '-') {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (!out || (shape_name != "island" && shape_name != "cone" && shape_name != "ramp" &&
                 shape_name != "cliff"))
        return usage();

    std::vector<uint8_t> bytes;
    if (format == "r16" || format == "hgt") {
        if (w != h || (format == "hgt" && w != 1201 && w != 3601)) return usage();
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const double t = shape(shape_name, x, y, w, h);
                if (format == "r16") {
                    const uint16_t v = (uint16_t)std::lround(t * 65535);
                    bytes.push_back((uint8_t)v);
                    bytes.push_back((uint8_t)(v >> 8));
                } else {
                    const int16_t v = ((size_t)y * w + x) % 97 == 0
                                          ? (int16_t)-32768
                                          : (int16_t)std::lround(t * 3000);
                    bytes.push_back((uint8_t)((uint16_t)v >> 8));
                    bytes.push_back((uint8_t)v);
                }
            }
    } else {
        PngPicture p;
        p.width = w;
        p.height = h;
        int channels = 1;
        double full = 65535;
        if (format == "grey16") {
            p.depth = 16;
        } else if (format == "grey8" || format == "palette") {
            p.type = format == "palette" ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
            full = 255;
        } else if (format == "rgb8") {
            p.type = PNG_COLOR_TYPE_RGB, channels = 3, full = 255;
        } else if (format == "rgba16") {
            p.type = PNG_COLOR_TYPE_RGB_ALPHA, p.depth = 16, channels = 4;
        } else {
            return usage();
        }
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint16_t v = (uint16_t)std::lround(shape(shape_name, x, y, w, h) * full);
                for (int c = 0; c < channels; c++) p.samples.push_back(c == 3 ? (uint16_t)full : v);
            }
        bytes = encode_png(p);
        if (bytes.empty()) {
            fprintf(stderr, "make_heightmap: libpng refused the picture\n");
            return 1;
        }
    }
    if (!write_file(out, bytes)) {
        fprintf(stderr, "make_heightmap: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
