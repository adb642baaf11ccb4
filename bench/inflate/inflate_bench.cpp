// inflate_bench - decoding speed of inflate_data against zlib and libdeflate.
//
//   inflate_bench [--terrain PATH] [--rounds N] [--no-crc] [--sample NAME] [--once]
//                 [FILE...]
//
// The corpus: English text, this project's source code, an executable,
// already-compressed data, a long run of one byte, a repetitive pattern, the
// terrain cache file (build/full/mpd_2k.pt or --terrain), and any FILE given.
// Each is compressed by zlib at levels 6 and 9 (raw Deflate) at start-up;
// the three decoders then run interleaved, round after round, and the best
// time of each is kept.  Each is timed as a Zip reader runs it: decoding,
// then the CRC-32 of the output checked, ours with the program's own CRC,
// the baselines with their library's (zlib's crc32, libdeflate_crc32);
// --no-crc times decoding alone.  Prints
// MB/s (uncompressed bytes per second) and the ratios to both baselines,
// with their geometric means, and the spread of the geometric means over
// the rounds (each round's times alone).  --sample keeps the one sample of
// that name; --once only decodes each stream once with each decoder, untimed,
// for an instruction count:
//   valgrind --tool=callgrind --branch-sim=yes --toggle-collect='inflate_data*'
//       --toggle-collect='crc32_update*' --toggle-collect=libdeflate_deflate_decompress
//       inflate_bench --once --sample text
// (callgrind_annotate --inclusive=yes then gives each decoder's share).
#include <libdeflate.h>
#include <zlib.h>

#include "tools/usage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/crc32.h"
#include "fileio/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool read_file(const std::string& path, Bytes* out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream s;
    s << f.rdbuf();
    std::string data = s.str();
    out->assign(data.begin(), data.end());
    return true;
}

Bytes deflate_raw(const Bytes& data, int level)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Sample {
    std::string name;
    Bytes data;
};

std::vector<Sample> default_corpus(const std::string& terrain)
{
    std::vector<Sample> corpus;
    Sample text{"text", {}};
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
        Bytes b;
        if (entry.is_regular_file() && read_file(entry.path(), &b))
            text.data.insert(text.data.end(), b.begin(), b.end());
    }
    if (!text.data.empty()) corpus.push_back(text);

    Sample source{"source", {}};
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"fileio", "terrain_build", "terrain_render", "platform", "overlay",
                            "app", "tests", "bench", "tools"}) {
        std::filesystem::path root = std::filesystem::path(FLY_SOURCE_DIR) / dir;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        Bytes b;
        if (read_file(path, &b)) source.data.insert(source.data.end(), b.begin(), b.end());
    }
    if (!source.data.empty()) corpus.push_back(source);

    Sample executable{"executable", {}};
    if (read_file("/usr/bin/cmake", &executable.data) ||
        read_file("/proc/self/exe", &executable.data))
        corpus.push_back(executable);
    if (!executable.data.empty()) corpus.push_back({"compressed", deflate_raw(executable.data, 9)});

    corpus.push_back({"run of one byte", Bytes(8 << 20, 'A')});
    Sample pattern{"repetitive", {}};
    for (int i = 0; pattern.data.size() < (8u << 20); i++) {
        char line[64];
        int n = snprintf(line, sizeof line, "vertex %d: x=%d y=%d z=0.0\n", i % 100, i % 7, i % 5);
        pattern.data.insert(pattern.data.end(), line, line + n);
    }
    corpus.push_back(pattern);

    Sample cache{"terrain cache", {}};
    if (read_file(terrain, &cache.data))
        corpus.push_back(cache);
    else
        fprintf(stderr,
                "inflate_bench: no terrain cache at %s (make one with terrain_bench --save)\n",
                terrain.c_str());
    return corpus;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum { OURS, ZLIB, LIBDEFLATE, DECODERS };
const char* decoder_names[DECODERS] = {"inflate_data", "zlib", "libdeflate"};

struct Stream {
    std::string name;
    int level;
    const Bytes* original;
    Bytes compressed;
    uint32_t crc;
    double best[DECODERS];
    std::vector<double> times[DECODERS];  // each round's
};

z_stream zlib_stream;
libdeflate_decompressor* libdeflate_state;
bool check_crc = true;

bool decode(int decoder, const Stream& s, uint8_t* out)
{
    uint32_t size = uint32_t(s.original->size());
    const uint8_t* in = s.compressed.data();
    size_t in_size = s.compressed.size();
    if (decoder == OURS)
        return inflate_data(in, in + in_size, out, size) == 1 && inflate_output_count() == size &&
               (!check_crc || crc32_update(0, out, size) == s.crc);
    if (decoder == ZLIB) {
        inflateReset(&zlib_stream);
        zlib_stream.next_in = const_cast<uint8_t*>(in);
        zlib_stream.avail_in = uInt(in_size);
        zlib_stream.next_out = out;
        zlib_stream.avail_out = size;
        return inflate(&zlib_stream, Z_FINISH) == Z_STREAM_END &&
               (!check_crc || crc32(0, out, uInt(size)) == s.crc);
    }
    size_t actual = 0;
    return libdeflate_deflate_decompress(libdeflate_state, in, in_size, out, size, &actual) ==
               LIBDEFLATE_SUCCESS &&
           actual == size && (!check_crc || libdeflate_crc32(0, out, size) == s.crc);
}

}  // namespace

int main(int argc, char** argv)
{
    const char usage[] =
        "usage: inflate_bench [--terrain PATH] [--rounds N] [--no-crc] [--sample NAME] [--once]\n"
        "                     [FILE...]\n";
    const char* const options[] = {"--terrain", "--rounds", "--no-crc",
                                   "--sample",  "--once",   nullptr};
    if (int status = check_options(argc, argv, usage, options); status >= 0) return status;
    std::string terrain = std::string(FLY_SOURCE_DIR) + "/build/full/mpd_2k.pt";
    int rounds = 7;
    const char* only = nullptr;
    bool once = false;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; i++) {
        const bool valued = !strcmp(argv[i], "--terrain") || !strcmp(argv[i], "--rounds") ||
                            !strcmp(argv[i], "--sample");
        if (valued && i + 1 == argc) return usage_error(usage);
        if (!strcmp(argv[i], "--terrain"))
            terrain = argv[++i];
        else if (!strcmp(argv[i], "--rounds"))
            rounds = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--no-crc"))
            check_crc = false;
        else if (!strcmp(argv[i], "--sample"))
            only = argv[++i];
        else if (!strcmp(argv[i], "--once"))
            once = true;
        else
            extra.push_back(argv[i]);
    }
    std::vector<Sample> corpus = default_corpus(terrain);
    for (const std::string& path : extra) {
        Sample s{std::filesystem::path(path).filename().string(), {}};
        if (read_file(path, &s.data)) corpus.push_back(s);
    }
    if (only) {
        std::erase_if(corpus, [&](const Sample& s) { return s.name != only; });
        if (corpus.empty()) {
            fprintf(stderr, "inflate_bench: no sample named \"%s\"\n", only);
            return 1;
        }
    }

    std::vector<Stream> streams;
    for (const Sample& sample : corpus)
        for (int level : {6, 9})
            streams.push_back({sample.name,
                               level,
                               &sample.data,
                               deflate_raw(sample.data, level),
                               uint32_t(crc32(0, sample.data.data(), uInt(sample.data.size()))),
                               {1e9, 1e9, 1e9},
                               {}});

    memset(&zlib_stream, 0, sizeof zlib_stream);
    inflateInit2(&zlib_stream, -15);
    libdeflate_state = libdeflate_alloc_decompressor();

    size_t largest = 0;
    for (const Stream& s : streams) largest = std::max(largest, s.original->size());
    Bytes out(largest + 1);
    for (Stream& s : streams)
        for (int d = 0; d < DECODERS; d++) {
            std::fill(out.begin(), out.end(), 0);
            if (!decode(d, s, out.data()) ||
                memcmp(out.data(), s.original->data(), s.original->size()) != 0) {
                fprintf(stderr, "inflate_bench: %s fails on %s level %d\n", decoder_names[d],
                        s.name.c_str(), s.level);
                return 1;
            }
        }
    if (once) {
        inflateEnd(&zlib_stream);
        libdeflate_free_decompressor(libdeflate_state);
        return 0;
    }

    // Interleaved: every round runs every stream through every decoder, the
    // decoder order rotating, so that a noisy moment hits all of them alike.
    for (int round = 0; round < rounds; round++)
        for (Stream& s : streams) {
            // Small inputs repeat within a sample so that a sample takes at
            // least a few milliseconds.
            int repeat = int(std::max<size_t>(1, (4u << 20) / (s.original->size() + 1)));
            for (int k = 0; k < DECODERS; k++) {
                int d = (k + round) % DECODERS;
                double start = now();
                for (int r = 0; r < repeat; r++) decode(d, s, out.data());
                double t = (now() - start) / repeat;
                s.best[d] = std::min(s.best[d], t);
                s.times[d].push_back(t);
            }
        }

    printf("%-16s %5s %9s %7s %11s %11s %11s %8s %8s\n", "file", "level", "size", "ratio",
           "ours MB/s", "zlib MB/s", "ldefl MB/s", "/zlib", "/ldefl");
    double log_zlib = 0, log_libdeflate = 0;
    double worst_zlib = 1e9;
    for (const Stream& s : streams) {
        double mb = double(s.original->size()) / 1e6;
        double v[DECODERS];
        for (int d = 0; d < DECODERS; d++) v[d] = mb / s.best[d];
        double rz = v[OURS] / v[ZLIB], rl = v[OURS] / v[LIBDEFLATE];
        log_zlib += std::log(rz);
        log_libdeflate += std::log(rl);
        worst_zlib = std::min(worst_zlib, rz);
        printf("%-16s %5d %8.2fM %6.1f%% %11.0f %11.0f %11.0f %8.2f %8.2f\n", s.name.c_str(),
               s.level, mb, 100.0 * double(s.compressed.size()) / double(s.original->size()),
               v[OURS], v[ZLIB], v[LIBDEFLATE], rz, rl);
    }
    double n = double(streams.size());
    printf("geometric mean: %.2f x zlib, %.2f x libdeflate; slowest against zlib: %.2f\n",
           std::exp(log_zlib / n), std::exp(log_libdeflate / n), worst_zlib);
    // The geometric means of each round alone: how much the ratios move.
    for (int base : {ZLIB, LIBDEFLATE}) {
        std::vector<double> means;
        for (int round = 0; round < rounds; round++) {
            double sum = 0;
            for (const Stream& s : streams)
                sum += std::log(s.times[base][size_t(round)] / s.times[OURS][size_t(round)]);
            means.push_back(std::exp(sum / n));
        }
        std::sort(means.begin(), means.end());
        printf("rounds against %s: min %.2f, median %.2f, max %.2f\n", decoder_names[base],
               means.front(), means[means.size() / 2], means.back());
    }
    inflateEnd(&zlib_stream);
    libdeflate_free_decompressor(libdeflate_state);
    return 0;
}
