// crc32.cpp - CRC-32 of Zip entries.  See crc32.h for the contract.
//
// Two ways to the same value.  The portable one takes 8 bytes per step
// through eight 256-entry tables (slicing-by-8).  The fast one keeps 128-bit
// remainders and folds them forward with carry-less multiplies by
// x^(D+32) mod P and x^(D-32) mod P (bit-reflected), D being the distance
// folded over; the last 16-byte remainder and the tail go through the tables,
// so no Barrett reduction is needed.  With AVX-512 the same folding runs on
// four 128-bit lanes per register.
#include "fileio/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CRC32_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables crc32_make_tables()
{
    Crc32Tables t{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t r = b;
        for (int i = 0; i < 8; i++) r = (r >> 1) ^ (CRC32_POLYNOMIAL & (0u - (r & 1)));
        t[0][b] = r;
    }
    for (size_t k = 1; k < 8; k++)
        for (uint32_t b = 0; b < 256; b++) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xff];
    return t;
}
constexpr Crc32Tables crc32_tables = crc32_make_tables();
static_assert(crc32_tables[0][1] == 0x77073096u && crc32_tables[0][255] == 0x2D02EF8Du);

inline uint32_t crc32_load_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The register without the inversions on either side.
uint32_t crc32_raw_tables(uint32_t r, const uint8_t* p, size_t n)
{
    const auto& t = crc32_tables;
    for (; n >= 8; n -= 8, p += 8) {
        uint32_t lo = r ^ crc32_load_le32(p);
        uint32_t hi = crc32_load_le32(p + 4);
        r = t[7][lo & 0xff] ^ t[6][lo >> 8 & 0xff] ^ t[5][lo >> 16 & 0xff] ^ t[4][lo >> 24] ^
            t[3][hi & 0xff] ^ t[2][hi >> 8 & 0xff] ^ t[1][hi >> 16 & 0xff] ^ t[0][hi >> 24];
    }
    for (; n; n--, p++) r = (r >> 8) ^ t[0][(r ^ *p) & 0xff];
    return r;
}

#ifdef CRC32_X86

// Folding constants: x^(D+32) and x^(D-32) mod P, bit-reflected and shifted
// left by one (the carry-less product of two reflected values lands one bit
// low), for the distances D the loops fold over.
constexpr uint64_t CRC32_FOLD_128_LO = 0x1751997d0, CRC32_FOLD_128_HI = 0x0ccaa009e;
constexpr uint64_t CRC32_FOLD_512_LO = 0x154442bd4, CRC32_FOLD_512_HI = 0x1c6e41596;

// The last remainder: its 16 bytes through the tables from a zero register.
uint32_t crc32_finish(__m128i x, const uint8_t* p, size_t n)
{
    uint8_t bytes[16];
    memcpy(bytes, &x, 16);
    return crc32_raw_tables(crc32_raw_tables(0, bytes, 16), p, n);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i crc32_fold_128(__m128i x, __m128i k,
                                                                       __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_raw_clmul(uint32_t r, const uint8_t* p,
                                                                  size_t n)
{
    constexpr size_t BLOCK = 64;  // four remainders in flight
    if (n < BLOCK) return crc32_raw_tables(r, p, n);
    const __m128i* v = reinterpret_cast<const __m128i*>(p);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(v), _mm_cvtsi32_si128(int(r)));
    __m128i x1 = _mm_loadu_si128(v + 1), x2 = _mm_loadu_si128(v + 2), x3 = _mm_loadu_si128(v + 3);
    p += BLOCK;
    n -= BLOCK;
    const __m128i k512 = _mm_set_epi64x(CRC32_FOLD_512_HI, CRC32_FOLD_512_LO);
    for (; n >= BLOCK; n -= BLOCK, p += BLOCK) {
        v = reinterpret_cast<const __m128i*>(p);
        x0 = crc32_fold_128(x0, k512, _mm_loadu_si128(v));
        x1 = crc32_fold_128(x1, k512, _mm_loadu_si128(v + 1));
        x2 = crc32_fold_128(x2, k512, _mm_loadu_si128(v + 2));
        x3 = crc32_fold_128(x3, k512, _mm_loadu_si128(v + 3));
    }
    const __m128i k128 = _mm_set_epi64x(CRC32_FOLD_128_HI, CRC32_FOLD_128_LO);
    __m128i x = crc32_fold_128(crc32_fold_128(crc32_fold_128(x0, k128, x1), k128, x2), k128, x3);
    for (; n >= 16; n -= 16, p += 16)
        x = crc32_fold_128(x, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return crc32_finish(x, p, n);
}

// Not on Windows: GCC there cannot align the stack for 64-byte spills.  A
// test build with CRC32_NO_AVX512 leaves it out, so that the 128-bit loop is
// tested on processors that have AVX-512.
#if !defined(_WIN32) && !defined(CRC32_NO_AVX512)
#define CRC32_AVX512 1
#define CRC32_AVX512_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

constexpr uint64_t CRC32_FOLD_2048_LO = 0x11542778a, CRC32_FOLD_2048_HI = 0x1322d1430;

CRC32_AVX512_TARGET inline __m512i crc32_lanes(uint64_t lo, uint64_t hi)
{
    return _mm512_set_epi64(int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi),
                            int64_t(lo), int64_t(hi), int64_t(lo));
}

CRC32_AVX512_TARGET inline __m512i crc32_fold_512(__m512i x, __m512i k, __m512i next)
{
    // 0x96: a ^ b ^ c.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                     _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

CRC32_AVX512_TARGET uint32_t crc32_raw_avx512(uint32_t r, const uint8_t* p, size_t n)
{
    constexpr size_t BLOCK = 256;  // four registers of four remainders each
    if (n < BLOCK) return crc32_raw_clmul(r, p, n);
    __m512i x0 =
        _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(r))));
    __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128),
            x3 = _mm512_loadu_si512(p + 192);
    p += BLOCK;
    n -= BLOCK;
    const __m512i k2048 = crc32_lanes(CRC32_FOLD_2048_LO, CRC32_FOLD_2048_HI);
    for (; n >= BLOCK; n -= BLOCK, p += BLOCK) {
        x0 = crc32_fold_512(x0, k2048, _mm512_loadu_si512(p));
        x1 = crc32_fold_512(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = crc32_fold_512(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = crc32_fold_512(x3, k2048, _mm512_loadu_si512(p + 192));
    }
    const __m512i k512 = crc32_lanes(CRC32_FOLD_512_LO, CRC32_FOLD_512_HI);
    __m512i x = crc32_fold_512(crc32_fold_512(crc32_fold_512(x0, k512, x1), k512, x2), k512, x3);
    for (; n >= 64; n -= 64, p += 64) x = crc32_fold_512(x, k512, _mm512_loadu_si512(p));
    // The four lanes into one, first to last.
    __m128i lanes[4];
    _mm512_storeu_si512(lanes, x);
    const __m128i k128 = _mm_set_epi64x(CRC32_FOLD_128_HI, CRC32_FOLD_128_LO);
    __m128i y = crc32_fold_128(
        crc32_fold_128(crc32_fold_128(lanes[0], k128, lanes[1]), k128, lanes[2]), k128, lanes[3]);
    for (; n >= 16; n -= 16, p += 16)
        y = crc32_fold_128(y, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return crc32_finish(y, p, n);
}
#endif

using Crc32Raw = uint32_t (*)(uint32_t, const uint8_t*, size_t);
Crc32Raw crc32_choose()
{
#ifdef CRC32_AVX512
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("vpclmulqdq"))
        return crc32_raw_avx512;
#endif
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return crc32_raw_clmul;
    return crc32_raw_tables;
}
#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size)
{
#ifdef CRC32_X86
    static const Crc32Raw raw = crc32_choose();
    return ~raw(~crc, data, size);
#else
    return ~crc32_raw_tables(~crc, data, size);
#endif
}

uint32_t crc32_update_portable(uint32_t crc, const uint8_t* data, size_t size)
{
    return ~crc32_raw_tables(~crc, data, size);
}
