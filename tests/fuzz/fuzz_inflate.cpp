// Fuzzes the Deflate decoder on raw streams.  Input: 3 bytes of declared
// output size (little-endian, up to 16 MiB), then the stream.  Every stream
// that zlib decodes completely into the same output size must decode here
// too, to the same bytes.  Built twice: as it is, and with INFLATE_PORTABLE
// (fuzz_inflate_portable), which runs the portable decoding loop instead of
// the BMI2 one.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fileio/inflate.h"

static void check(bool condition)
{
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    uint32_t output_size = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
    const uint8_t* stream = data + 3;
    size_t stream_size = size - 3;
    // No stream fills more than 1032 bytes per input byte; every size beyond
    // that (and the fast loop's output margin) decodes alike, so the
    // buffers stay as small as the stream allows.
    if (output_size > 1032 * stream_size + 1024) output_size = uint32_t(1032 * stream_size + 1024);

    // Exact-size copies, so that the sanitizer sees any read or write outside.
    uint8_t* input = static_cast<uint8_t*>(malloc(stream_size ? stream_size : 1));
    if (stream_size) memcpy(input, stream, stream_size);
    uint8_t* output = static_cast<uint8_t*>(malloc(output_size ? output_size : 1));
    int32_t ok = inflate_data(input, input + stream_size, output, output_size);
    uint32_t produced = inflate_output_count();
    check(produced <= output_size);

    uint8_t* expected = static_cast<uint8_t*>(malloc(output_size ? output_size : 1));
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) == Z_OK) {
        z.next_in = input;
        z.avail_in = uInt(stream_size);
        z.next_out = expected;
        z.avail_out = output_size;
        int result = inflate(&z, Z_FINISH);
        if (result == Z_STREAM_END) {
            check(ok == 1);
            check(produced == z.total_out);
            check(memcmp(output, expected, produced) == 0);
        }
        inflateEnd(&z);
    }
    free(expected);
    free(output);
    free(input);
    return 0;
}
