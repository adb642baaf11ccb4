// crc32.h - CRC-32 of Zip entries (the polynomial 0xEDB88320, reflected, with
// the initial and final inversion): the same values as zlib's crc32().
//
// crc32_update(0, data, n) is the CRC of n bytes; passing a CRC back in
// continues it over more bytes, so crc32_update(crc32_update(0, a, n), b, m)
// is the CRC of a followed by b.  On x86-64 processors with carry-less
// multiply (checked once, at the first call) the bytes are folded 64 at a
// time, else taken 8 at a time through tables; both give the same values.
// crc32_update_portable is the table path alone, for the tests.
// Reentrant: no state but the choice of path and constant tables.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);
uint32_t crc32_update_portable(uint32_t crc, const uint8_t* data, size_t size);
