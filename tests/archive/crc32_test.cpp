// CRC-32: known values, and both paths against zlib's crc32 (where zlib is
// there: not in the Windows cross-build) at every length and alignment that
// takes a different way through the folding loops.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef CRC32_TEST_ZLIB
#include <zlib.h>
#endif

#include "fileio/crc32.h"

namespace {

uint32_t crc_of(const std::string& s, bool portable)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    return portable ? crc32_update_portable(0, p, s.size()) : crc32_update(0, p, s.size());
}

TEST(Crc32, KnownValues)
{
    const struct {
        std::string data;
        uint32_t crc;
    } cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(4096, '\0'), 0xC71C0011u},
        {std::string(1000, 'A'), 0x51A02E01u},
    };
    for (const auto& c : cases)
        for (bool portable : {false, true}) {
            SCOPED_TRACE(std::to_string(c.data.size()) + (portable ? " portable" : ""));
            EXPECT_EQ(crc_of(c.data, portable), c.crc);
        }
}

// Lengths across every block size of both fast paths (16, 64, 256 bytes)
// and their tails, at every alignment; a CRC continued in two pieces equals
// the CRC of the whole.
TEST(Crc32, BothPathsAgreeWithEachOtherAndZlib)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> data(3 << 20);
    for (uint8_t& b : data) b = uint8_t(rng());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; n++) lengths.push_back(n);
    for (size_t n : {4095u, 4096u, 65537u, 1u << 20, 3u << 20}) lengths.push_back(n);
    for (size_t n : lengths)
        for (size_t offset = 0; offset < (n < 2000 ? 16u : 1u) && offset + n <= data.size();
             offset++) {
            const uint8_t* p = data.data() + offset;
            uint32_t fast = crc32_update(0, p, n);
            ASSERT_EQ(fast, crc32_update_portable(0, p, n)) << n << " at " << offset;
#ifdef CRC32_TEST_ZLIB
            ASSERT_EQ(fast, uint32_t(crc32(0, p, uInt(n)))) << n << " at " << offset;
#endif
            size_t split = n / 3;
            ASSERT_EQ(fast, crc32_update(crc32_update(0, p, split), p + split, n - split)) << n;
        }
}

}  // namespace
