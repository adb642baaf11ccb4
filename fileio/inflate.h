// inflate.h - Deflate decoder (RFC 1951) into a buffer of known final size.
//
// The output buffer is the history: no window, no flushing.  Every read stays
// below input_end, every write below output_size, and no copy reaches before
// the first output byte.  Not reentrant (module-level state).
#pragma once
#include <cstdint>

// 1 on success, 0 on a damaged stream.
int32_t inflate_data(const uint8_t* input, const uint8_t* input_end, uint8_t* output,
                     uint32_t output_size);

// Bytes written by the last inflate_data call.  A stream may end before the
// declared size; the Zip reader treats that entry as damaged.
uint32_t inflate_output_count();
