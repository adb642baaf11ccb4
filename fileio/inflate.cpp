// inflate.cpp - Deflate decoder (RFC 1951) into a buffer of known final size.
//
// The output buffer is the whole history, so literals and copies go straight
// into it.  Speed comes from three things: a 64-bit bit buffer refilled with
// one unaligned load and no per-byte branch, one table lookup per symbol in
// the common case (11 root bits for literal/length, 8 for distance), and
// copies done in 16-byte chunks (8-byte ones for distances under 16).  The
// fast loop runs only while enough input and output margin remains for its
// word loads, refills and over-long chunk stores (the margins and bit
// budgets are named constants checked by static_asserts next to it); the
// last symbols of a buffer go through a careful loop with exact bounds.  Input bits past input_end read as zero but are never taken as
// data: a stream that needs them is truncated and fails.
//
// The tables are module arrays: a dynamic block's tables are rebuilt in place
// (nothing is allocated, so nothing can leak or fail to allocate), and the
// fixed tables are built by the first fixed block and kept.
#include "fileio/inflate.h"

#include <cstddef>
#include <cstring>

namespace {

// Table entry (32 bits).  Bits 0-7: bits consumed by the whole entry (code
// plus extra bits; for a sub-table link: the root bits).  Bits 8-11: the
// code bits alone, so the extra bits start there (for a link: the sub-table's
// index bits).  Bits 12-14: flags.  Bits 16-30: the value (literal byte, base
// length, base distance, code-length symbol, or sub-table offset).
// Literal/length flags:
constexpr uint32_t ENTRY_LITERAL = 0x80000000u;
constexpr uint32_t ENTRY_EXCEPTIONAL = 0x00004000u;  // link, end of block or invalid
constexpr uint32_t ENTRY_SUBTABLE = 0x00002000u;
constexpr uint32_t ENTRY_END_OF_BLOCK = 0x00001000u;
// In distance tables bit 31 marks a link; an invalid pattern has base 0, which
// the distance check rejects.  In the code-length table bit 31 marks invalid.
constexpr uint32_t DIST_SUBTABLE = 0x80000000u;
constexpr uint32_t PRECODE_INVALID = 0x80000000u;

constexpr uint32_t LITLEN_BITS = 11;
constexpr uint32_t DIST_BITS = 8;
constexpr uint32_t PRECODE_BITS = 7;
constexpr uint32_t MAX_CODE_BITS = 15;
constexpr uint32_t MAX_LENGTH_EXTRA = 5;
constexpr uint32_t MAX_DIST_EXTRA = 13;
constexpr uint32_t MAX_REPEAT_EXTRA = 7;  // code-length symbol 18
constexpr uint32_t MAX_MATCH_LENGTH = 258;
// Every sub-table holds at least one code longer than the root, and at most
// 2^(15 - root) entries.
constexpr uint32_t LITLEN_TABLE_SIZE =
    (1u << LITLEN_BITS) + 288 * (1u << (MAX_CODE_BITS - LITLEN_BITS));
constexpr uint32_t DIST_TABLE_SIZE = (1u << DIST_BITS) + 32 * (1u << (MAX_CODE_BITS - DIST_BITS));

enum CodeKind { CODE_LITLEN, CODE_DIST, CODE_PRECODE };

const uint16_t length_bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_bases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t precode_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// Decoding state of the current stream.
const uint8_t* in_pos;
const uint8_t* in_end;
uint64_t bit_buffer;  // bits above bit_count are zero or the next input bits
uint32_t bit_count;
uint32_t in_overrun;  // zero bytes appended past input_end
uint8_t* out_buffer;
uint32_t out_pos;
uint32_t out_size;

// Tables of the current dynamic block, and the fixed tables built once.
uint32_t litlen_table[LITLEN_TABLE_SIZE];
uint32_t dist_table[DIST_TABLE_SIZE];
uint32_t precode_table[1u << PRECODE_BITS];
uint32_t fixed_literal_table[LITLEN_TABLE_SIZE];
uint32_t fixed_distance_table[DIST_TABLE_SIZE];
bool fixed_tables_built;
uint8_t code_lengths[286 + 30];

// The bit buffer takes bytes little-endian.
inline uint64_t load_u64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
inline uint64_t low_bits(uint64_t v, uint32_t n) { return v & ((uint64_t(1) << n) - 1); }

// Byte-wise refill to at least CAREFUL_MIN_BITS bits, zero bytes past the
// end.  Fails once a zero byte appended earlier has been consumed: the stream
// is truncated.  The careful loop refills before each code, which takes at
// most a code and its extra bits; take_bits reads up to 32 bits at once.
constexpr uint32_t CAREFUL_MIN_BITS = 49;
static_assert(CAREFUL_MIN_BITS + 7 <= 64);  // whole bytes, below the top
static_assert(MAX_CODE_BITS + MAX_DIST_EXTRA <= CAREFUL_MIN_BITS);
static_assert(32 <= CAREFUL_MIN_BITS);
inline bool refill_careful(const uint8_t*& in, const uint8_t* end, uint64_t& bb, uint32_t& bc,
                           uint32_t& overrun)
{
    if (overrun * 8 > bc) return false;
    while (bc < CAREFUL_MIN_BITS) {
        uint64_t byte = 0;
        if (in < end)
            byte = *in++;
        else
            overrun++;
        bb |= byte << bc;
        bc += 8;
    }
    return true;
}

bool refill_state() { return refill_careful(in_pos, in_end, bit_buffer, bit_count, in_overrun); }

// Reads n <= 32 bits (after a refill) and consumes them.
bool take_bits(uint32_t n, uint32_t* value)
{
    if (bit_count < n && !refill_state()) return false;
    *value = uint32_t(low_bits(bit_buffer, n));
    bit_buffer >>= n;
    bit_count -= n;
    return true;
}

uint32_t make_entry(CodeKind kind, uint32_t symbol, uint32_t code_bits)
{
    if (kind == CODE_PRECODE) return symbol << 16 | code_bits;
    if (kind == CODE_DIST) {
        if (symbol >= 30) return code_bits << 8 | code_bits;  // base 0: invalid
        return uint32_t(distance_bases[symbol]) << 16 | code_bits << 8 |
               (code_bits + distance_extras[symbol]);
    }
    if (symbol < 256) return ENTRY_LITERAL | symbol << 16 | code_bits << 8 | code_bits;
    if (symbol == 256) return ENTRY_EXCEPTIONAL | ENTRY_END_OF_BLOCK | code_bits << 8 | code_bits;
    if (symbol >= 286) return ENTRY_EXCEPTIONAL | code_bits << 8 | code_bits;  // fixed code only
    uint32_t s = symbol - 257;
    return uint32_t(length_bases[s]) << 16 | code_bits << 8 | (code_bits + length_extras[s]);
}

inline uint32_t reverse_bits(uint32_t code, uint32_t n)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < n; i++) {
        r = r << 1 | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the lookup table of one code set: a root of root_bits indexed by the
// next input bits (bit-reversed codes), and sub-tables for longer codes right
// after it.  Returns false for an over-subscribed set, for an incomplete one
// (except a single 1-bit code), and for an empty set unless allow_empty (an
// empty distance set: the block may hold literals only).
bool build_code_table(const uint8_t* lengths, uint32_t count, CodeKind kind, uint32_t* table,
                      uint32_t root_bits, bool allow_empty)
{
    uint32_t length_count[MAX_CODE_BITS + 1] = {};
    for (uint32_t s = 0; s < count; s++) length_count[lengths[s]]++;
    length_count[0] = 0;

    uint32_t root_size = 1u << root_bits;
    uint32_t invalid = kind == CODE_LITLEN ? ENTRY_EXCEPTIONAL
                       : kind == CODE_DIST ? 0
                                           : PRECODE_INVALID;
    uint32_t max_len = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; len++)
        if (length_count[len]) max_len = len;
    if (max_len == 0) {
        if (!allow_empty) return false;
        for (uint32_t i = 0; i < root_size; i++) table[i] = invalid;
        return true;
    }
    if (kind == CODE_PRECODE && max_len > root_bits) return false;  // cannot happen: 3-bit lengths

    int32_t left = 1;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) {
        left = left * 2 - int32_t(length_count[len]);
        if (left < 0) return false;  // over-subscribed
    }
    if (left > 0) {
        if (max_len != 1) return false;  // incomplete
        for (uint32_t i = 0; i < root_size; i++) table[i] = invalid;
    }

    // Symbols sorted by code length, then by symbol: the canonical order.
    uint16_t offsets[MAX_CODE_BITS + 2];
    uint16_t sorted[288];
    offsets[1] = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; len++)
        offsets[len + 1] = uint16_t(offsets[len] + length_count[len]);
    for (uint32_t s = 0; s < count; s++)
        if (lengths[s]) sorted[offsets[lengths[s]]++] = uint16_t(s);
    uint32_t total = offsets[MAX_CODE_BITS];  // after the pass: end of the last length

    uint32_t remaining[MAX_CODE_BITS + 1];
    memcpy(remaining, length_count, sizeof remaining);
    uint32_t code = 0;
    uint32_t code_len = 0;
    uint32_t next_free = root_size;
    uint32_t current_prefix = ~0u;
    uint32_t sub_offset = 0;
    uint32_t sub_bits = 0;
    for (uint32_t i = 0; i < total; i++) {
        uint32_t symbol = sorted[i];
        uint32_t len = lengths[symbol];
        code <<= len - code_len;  // canonical: next code, lengthened
        code_len = len;
        uint32_t rev = reverse_bits(code, len);
        if (len <= root_bits) {
            uint32_t entry = make_entry(kind, symbol, len);
            for (uint32_t j = rev; j < root_size; j += 1u << len) table[j] = entry;
        } else {
            uint32_t prefix = rev & (root_size - 1);
            if (prefix != current_prefix) {
                // Size the sub-table to hold exactly the codes under this
                // prefix (the set is complete here).
                sub_bits = len - root_bits;
                int32_t slots = 1 << sub_bits;
                while (root_bits + sub_bits < max_len) {
                    slots -= int32_t(remaining[root_bits + sub_bits]);
                    if (slots <= 0) break;
                    sub_bits++;
                    slots <<= 1;
                }
                current_prefix = prefix;
                sub_offset = next_free;
                next_free += 1u << sub_bits;
                uint32_t link = sub_offset << 16 | sub_bits << 8 | root_bits;
                table[prefix] =
                    link | (kind == CODE_DIST ? DIST_SUBTABLE : ENTRY_EXCEPTIONAL | ENTRY_SUBTABLE);
            }
            uint32_t sub_len = len - root_bits;
            uint32_t entry = make_entry(kind, symbol, sub_len);
            for (uint32_t j = rev >> root_bits; j < (1u << sub_bits); j += 1u << sub_len)
                table[sub_offset + j] = entry;
        }
        remaining[len]--;
        code++;
    }
    return true;
}

void build_fixed_tables()
{
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    build_code_table(lengths, 288, CODE_LITLEN, fixed_literal_table, LITLEN_BITS, false);
    // All 32 five-bit patterns; 30 and 31 decode as invalid distances.
    memset(lengths, 5, 32);
    build_code_table(lengths, 32, CODE_DIST, fixed_distance_table, DIST_BITS, false);
    fixed_tables_built = true;
}

// Stores chunks of 16 and 8 bytes.
inline void copy_16(uint8_t* out, const uint8_t* src) { memcpy(out, src, 16); }
inline void copy_8(uint8_t* out, const uint8_t* src) { memcpy(out, src, 8); }

// A copy stores whole chunks up to the first chunk boundary at or past its
// end: at most this many bytes beyond out + length, overwritten later or
// lying beyond the data.
constexpr uint32_t COPY_FIRST_BYTES = 4 * 16;  // stored before the first length test
constexpr uint32_t COPY_OVERRUN = COPY_FIRST_BYTES;

// Copies a back-reference in chunks, in increasing order: each load reads
// bytes already final, even where source and destination overlap.  Most
// copies are short: one unconditional run of four 16-byte chunks covers
// them without a branch on the length.
inline void copy_match_fast(uint8_t* out, uint32_t distance, uint32_t length)
{
    uint8_t* const end = out + length;
    const uint8_t* src = out - distance;
    if (distance >= 16) {
        static_assert(COPY_FIRST_BYTES == 4 * 16);
        copy_16(out, src);
        copy_16(out + 16, src + 16);
        copy_16(out + 32, src + 32);
        copy_16(out + 48, src + 48);
        if (length > COPY_FIRST_BYTES) {
            out += COPY_FIRST_BYTES;
            src += COPY_FIRST_BYTES;
            do {
                copy_16(out, src);
                copy_16(out + 16, src + 16);
                copy_16(out + 32, src + 32);
                copy_16(out + 48, src + 48);
                out += 64;
                src += 64;
            } while (out < end);
        }
    } else if (distance >= 8) {
        do {
            copy_8(out, src);
            copy_8(out + 8, src + 8);
            out += 16;
            src += 16;
        } while (out < end);
    } else if (distance == 1) {
        const uint64_t v = uint64_t(*src) * 0x0101010101010101ull;
        const uint64_t pattern[2] = {v, v};
        do {
            memcpy(out, pattern, 16);
            memcpy(out + 16, pattern, 16);
            out += 32;
        } while (out < end);
    } else {
        // The first 8 bytes one by one; after that the pattern repeats with
        // a period that is the smallest multiple of the distance from 8 on.
        static constexpr uint8_t period_of[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
        out[3] = src[3];
        out[4] = src[4];
        out[5] = src[5];
        out[6] = src[6];
        out[7] = src[7];
        out += 8;
        src = out - period_of[distance];
        while (out < end) {
            copy_8(out, src);
            out += 8;
            src += 8;
        }
    }
}

// Decodes one block's symbols up to its end-of-block code.  Returns 1 on
// reaching it, 0 on an invalid code, a distance before the first output
// byte, output overflow or truncated input.
#if defined(__GNUC__) || defined(__clang__)
#define ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define ALWAYS_INLINE __forceinline
#else
#define ALWAYS_INLINE inline
#endif

// The fast loop's limits.  A refill loads one word and keeps 56 to 63 bits;
// between two refills the loop consumes at most what the longest path
// through it takes, and every lookup still finds its bits in the buffer.
constexpr uint32_t REFILL_BYTES = sizeof(uint64_t);
constexpr uint32_t REFILL_MIN_BITS = 8 * REFILL_BYTES - 8;
// Three root literals, then the lookup of the next symbol.
static_assert(3 * LITLEN_BITS + LITLEN_BITS <= REFILL_MIN_BITS);
// A root literal, a literal through a sub-table, the next lookup.
static_assert(LITLEN_BITS + MAX_CODE_BITS + LITLEN_BITS <= REFILL_MIN_BITS);
// Two root literals, a length code through a sub-table with its extra bits,
// and the distance's root lookup (the rest of the distance comes after a
// refill of its own).
static_assert(2 * LITLEN_BITS + MAX_CODE_BITS + MAX_LENGTH_EXTRA + DIST_BITS <= REFILL_MIN_BITS);
// A distance code through a sub-table with its extra bits, the next lookup.
static_assert(MAX_CODE_BITS + MAX_DIST_EXTRA + LITLEN_BITS <= REFILL_MIN_BITS);
// The extra bits of an entry are read out of one 32-bit value.
static_assert(MAX_CODE_BITS + MAX_DIST_EXTRA < 32);
// Input: two refills per iteration, each a word load that advances by less
// than a word.
constexpr uint32_t REFILLS_PER_ITERATION = 2;
constexpr ptrdiff_t FAST_INPUT_MARGIN = REFILLS_PER_ITERATION * REFILL_BYTES;
// Output: up to two literals before a copy, the longest copy and its
// overrun; three literals write less.
constexpr uint32_t LITERALS_BEFORE_COPY = 2;
constexpr ptrdiff_t FAST_OUTPUT_MARGIN = LITERALS_BEFORE_COPY + MAX_MATCH_LENGTH + COPY_OVERRUN;
static_assert(3 <= FAST_OUTPUT_MARGIN);

// The low n bits of v, n from the low byte of `n` (at most 63).  With BMI2
// one instruction, given the entry itself: the instruction reads only the
// low byte of its count.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(INFLATE_PORTABLE)
#define INFLATE_BMI2 1
#endif
template <bool Bmi2>
ALWAYS_INLINE uint64_t entry_low_bits(uint64_t v, uint32_t n)
{
#ifdef INFLATE_BMI2
    if constexpr (Bmi2) {
        uint64_t r;
        asm("bzhi %q2, %1, %0" : "=r"(r) : "r"(v), "r"(uint64_t(n)));
        return r;
    }
#endif
    return low_bits(v, n & 0xff);
}

template <bool Bmi2>
ALWAYS_INLINE int32_t decode_codes_body(const uint32_t* lit, const uint32_t* dist)
{
    const uint8_t* in = in_pos;
    const uint8_t* const end = in_end;
    uint64_t bb = bit_buffer;
    uint32_t bc = bit_count;
    uint32_t overrun = in_overrun;
    uint8_t* const out_begin = out_buffer;
    uint8_t* out = out_begin + out_pos;
    uint8_t* const out_end = out_begin + out_size;
    int32_t result = 0;
    uint32_t e, length, distance;
    uint64_t saved;
    constexpr uint64_t LITLEN_MASK = (1u << LITLEN_BITS) - 1;
    constexpr uint64_t DIST_MASK = (1u << DIST_BITS) - 1;

// In the fast loop only the low byte of bc is the bit count: consuming
// subtracts a whole entry, whose low byte is its bit count, and saves the
// masking (the byte never borrows: no entry takes more bits than there are).
// One 8-byte load; afterwards 56..63 bits are counted and all 64 bits of the
// buffer are input bits, so a lookup may look past bit_count.
#define REFILL_FAST()                    \
    do {                                 \
        bb |= load_u64(in) << (bc & 63); \
        in += 7 - ((bc >> 3) & 7);       \
        bc |= 56;                        \
    } while (0)
#define CONSUME_ENTRY(entry) \
    do {                     \
        bb >>= (entry)&63;   \
        bc -= (entry);       \
    } while (0)
#define CONSUME(n)         \
    do {                   \
        uint32_t n_ = (n); \
        bb >>= n_;         \
        bc -= n_;          \
    } while (0)
#define EXTRA_VALUE(entry) uint32_t(entry_low_bits<Bmi2>(saved, (entry)) >> (((entry) >> 8) & 0xf))

    // The limits as pointers, so that the loop test is two compares.  The
    // bits above bit_count may not have been loaded yet on entry.
    const uint8_t* const in_limit = end - in >= FAST_INPUT_MARGIN ? end - FAST_INPUT_MARGIN : in;
    uint8_t* const out_limit =
        out_end - out >= FAST_OUTPUT_MARGIN ? out_end - FAST_OUTPUT_MARGIN : out;
    if (in < in_limit) {
        REFILL_FAST();
        e = lit[bb & LITLEN_MASK];
    }
    while (in < in_limit && out < out_limit) {
        REFILL_FAST();
        if (e & ENTRY_LITERAL) {
            CONSUME_ENTRY(e);
            uint8_t b0 = uint8_t(e >> 16);
            e = lit[bb & LITLEN_MASK];
            out[0] = b0;
            if (e & ENTRY_LITERAL) {
                CONSUME_ENTRY(e);
                uint8_t b1 = uint8_t(e >> 16);
                e = lit[bb & LITLEN_MASK];
                out[1] = b1;
                if (e & ENTRY_LITERAL) {
                    CONSUME_ENTRY(e);
                    uint8_t b2 = uint8_t(e >> 16);
                    e = lit[bb & LITLEN_MASK];
                    out[2] = b2;
                    out += 3;
                    continue;
                }
                out += 2;
            } else {
                out += 1;
            }
        }
        if (e & ENTRY_EXCEPTIONAL) {
            if (e & ENTRY_SUBTABLE) {
                CONSUME_ENTRY(e);
                e = lit[(e >> 16) + entry_low_bits<Bmi2>(bb, (e >> 8) & 0xf)];
                if (e & ENTRY_LITERAL) {
                    CONSUME_ENTRY(e);
                    *out++ = uint8_t(e >> 16);
                    e = lit[bb & LITLEN_MASK];
                    continue;
                }
            }
            if (e & ENTRY_EXCEPTIONAL) {
                if (e & ENTRY_END_OF_BLOCK) {
                    CONSUME_ENTRY(e);
                    result = 1;
                }
                goto done;
            }
        }
        saved = bb;
        CONSUME_ENTRY(e);
        length = (e >> 16) + EXTRA_VALUE(e);
        // The distance lookup does not wait for the refill: its root bits
        // are still in the buffer.
        e = dist[bb & DIST_MASK];
        REFILL_FAST();
        if (e & DIST_SUBTABLE) {
            CONSUME_ENTRY(e);
            e = dist[((e >> 16) & 0x7fff) + entry_low_bits<Bmi2>(bb, (e >> 8) & 0xf)];
        }
        saved = bb;
        CONSUME_ENTRY(e);
        distance = (e >> 16) + EXTRA_VALUE(e);
        if (distance - 1 >= uint32_t(out - out_begin)) goto done;  // 0 or before the start
        e = lit[bb & LITLEN_MASK];  // the next symbol's lookup overlaps the copy
        copy_match_fast(out, distance, length);
        out += length;
    }
    bc &= 0xff;

    // Careful loop: exact bounds on both sides.
    for (;;) {
        if (!refill_careful(in, end, bb, bc, overrun)) goto done;
        e = lit[bb & LITLEN_MASK];
        if (e & ENTRY_EXCEPTIONAL) {
            if (e & ENTRY_SUBTABLE) {
                CONSUME(e & 0xff);
                e = lit[(e >> 16) + entry_low_bits<Bmi2>(bb, (e >> 8) & 0xf)];
            }
            if (e & ENTRY_EXCEPTIONAL) {
                if (e & ENTRY_END_OF_BLOCK) {
                    CONSUME(e & 0xff);
                    result = 1;
                }
                goto done;
            }
        }
        if (e & ENTRY_LITERAL) {
            if (out == out_end) goto done;
            CONSUME(e & 0xff);
            *out++ = uint8_t(e >> 16);
            continue;
        }
        saved = bb;
        CONSUME(e & 0xff);
        length = (e >> 16) + EXTRA_VALUE(e);
        if (!refill_careful(in, end, bb, bc, overrun)) goto done;
        e = dist[bb & DIST_MASK];
        if (e & DIST_SUBTABLE) {
            CONSUME(e & 0xff);
            e = dist[((e >> 16) & 0x7fff) + entry_low_bits<Bmi2>(bb, (e >> 8) & 0xf)];
        }
        saved = bb;
        CONSUME(e & 0xff);
        distance = (e >> 16) + EXTRA_VALUE(e);
        if (distance - 1 >= uint32_t(out - out_begin)) goto done;
        if (length > uint32_t(out_end - out)) goto done;
        const uint8_t* src = out - distance;
        for (uint32_t i = 0; i < length; i++) out[i] = src[i];
        out += length;
    }
#undef REFILL_FAST
#undef CONSUME_ENTRY
#undef CONSUME
#undef EXTRA_VALUE

done:
    in_pos = in;
    bit_buffer = bb;
    bit_count = bc & 0xff;
    in_overrun = overrun;
    out_pos = uint32_t(out - out_begin);
    return result;
}

int32_t decode_codes_generic(const uint32_t* lit, const uint32_t* dist)
{
    return decode_codes_body<false>(lit, dist);
}

// The same loop built for processors with BMI2 (variable shifts and bit
// extraction without flag dependencies), chosen once at run time.  A test
// build with INFLATE_PORTABLE leaves it out, so that the portable loop is
// tested on processors that have BMI2.
#ifdef INFLATE_BMI2
__attribute__((target("bmi2"))) int32_t decode_codes_bmi2(const uint32_t* lit, const uint32_t* dist)
{
    return decode_codes_body<true>(lit, dist);
}
int32_t (*decode_codes_impl)(const uint32_t*, const uint32_t*) = nullptr;
int32_t decode_codes(const uint32_t* lit, const uint32_t* dist)
{
    if (!decode_codes_impl)
        decode_codes_impl =
            __builtin_cpu_supports("bmi2") ? decode_codes_bmi2 : decode_codes_generic;
    return decode_codes_impl(lit, dist);
}
#else
int32_t decode_codes(const uint32_t* lit, const uint32_t* dist)
{
    return decode_codes_generic(lit, dist);
}
#endif

int32_t read_dynamic_block()
{
    uint32_t literal_count, distance_count, precode_count;
    if (!take_bits(5, &literal_count) || !take_bits(5, &distance_count) ||
        !take_bits(4, &precode_count))
        return 0;
    literal_count += 257;
    distance_count += 1;
    precode_count += 4;
    if (literal_count > 286 || distance_count > 30) return 0;

    uint8_t precode_lengths[19] = {};
    for (uint32_t i = 0; i < precode_count; i++) {
        uint32_t len;
        if (!take_bits(3, &len)) return 0;
        precode_lengths[precode_order[i]] = uint8_t(len);
    }
    if (!build_code_table(precode_lengths, 19, CODE_PRECODE, precode_table, PRECODE_BITS, false))
        return 0;

    uint32_t total = literal_count + distance_count;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < total;) {
        if (bit_count < PRECODE_BITS + MAX_REPEAT_EXTRA && !refill_state()) return 0;
        uint32_t e = precode_table[bit_buffer & ((1u << PRECODE_BITS) - 1)];
        if (e & PRECODE_INVALID) return 0;
        bit_buffer >>= e & 0xff;
        bit_count -= e & 0xff;
        uint32_t symbol = e >> 16;
        if (symbol < 16) {
            code_lengths[i++] = uint8_t(symbol);
            previous = symbol;
            continue;
        }
        uint32_t repeat, value = 0;
        if (symbol == 16) {
            repeat = 3 + uint32_t(bit_buffer & 3);
            bit_buffer >>= 2;
            bit_count -= 2;
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + uint32_t(bit_buffer & 7);
            bit_buffer >>= 3;
            bit_count -= 3;
        } else {
            repeat = 11 + uint32_t(bit_buffer & 127);
            bit_buffer >>= 7;
            bit_count -= 7;
        }
        if (repeat > total - i) return 0;
        memset(code_lengths + i, int(value), repeat);
        i += repeat;
        previous = value;
    }

    if (!build_code_table(code_lengths, literal_count, CODE_LITLEN, litlen_table, LITLEN_BITS,
                          false))
        return 0;
    // Without an end-of-block code the block can never end.
    if (code_lengths[256] == 0) return 0;
    if (!build_code_table(code_lengths + literal_count, distance_count, CODE_DIST, dist_table,
                          DIST_BITS, true))
        return 0;
    return decode_codes(litlen_table, dist_table);
}

int32_t read_stored_block()
{
    // Back to the byte boundary; give the whole bytes still buffered back.
    bit_buffer >>= bit_count & 7;
    bit_count &= ~7u;
    uint32_t buffered = bit_count >> 3;
    if (buffered < in_overrun) return 0;  // the boundary lies past the input
    in_pos -= buffered - in_overrun;
    bit_buffer = 0;
    bit_count = 0;
    in_overrun = 0;
    if (in_end - in_pos < 4) return 0;
    uint32_t len = uint32_t(in_pos[0]) | uint32_t(in_pos[1]) << 8;
    uint32_t nlen = uint32_t(in_pos[2]) | uint32_t(in_pos[3]) << 8;
    if (len != (~nlen & 0xffff)) return 0;
    in_pos += 4;
    if (uint32_t(in_end - in_pos) < len || out_size - out_pos < len) return 0;
    if (len) memcpy(out_buffer + out_pos, in_pos, len);
    in_pos += len;
    out_pos += len;
    return 1;
}

}  // namespace

int32_t inflate_data(const uint8_t* input, const uint8_t* input_end, uint8_t* output,
                     uint32_t output_size)
{
    if (!input || !input_end || input_end < input || (!output && output_size)) return 0;
    in_pos = input;
    in_end = input_end;
    bit_buffer = 0;
    bit_count = 0;
    in_overrun = 0;
    out_buffer = output;
    out_pos = 0;
    out_size = output_size;

    for (;;) {
        uint32_t header;
        if (!take_bits(3, &header)) return 0;
        int32_t ok;
        switch (header >> 1) {
        case 0: ok = read_stored_block(); break;
        case 1:
            if (!fixed_tables_built) build_fixed_tables();
            ok = decode_codes(fixed_literal_table, fixed_distance_table);
            break;
        case 2: ok = read_dynamic_block(); break;
        default:
            ok = 0;  // reserved block type
            break;
        }
        if (!ok) return 0;
        if (header & 1) return in_overrun * 8 <= bit_count ? 1 : 0;
    }
}

uint32_t inflate_output_count() { return out_pos; }
