// Deflate decoder on hand-made streams: block types, code-set checks, the
// bounds on input, output and history.  Real compressor output is covered by
// the archive tests (zip and zipfile at every level).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "fileio/inflate.h"
#include "tests/archive/deflate_bits.h"

namespace {

Code fixed_literals()
{
    std::vector<uint8_t> l(288, 8);
    for (int s = 144; s < 256; s++) l[s] = 9;
    for (int s = 256; s < 280; s++) l[s] = 7;
    return Code(l);
}
const Code FIXED = fixed_literals();

// Fixed-code helpers: literal, a copy (length symbol, extra; distance code,
// extra), end of block.
void lit(BitWriter& w, uint8_t byte) { FIXED.put(w, byte); }
void end_block(BitWriter& w) { FIXED.put(w, 256); }
void fixed_copy(BitWriter& w, uint32_t length_symbol, uint32_t length_extra, uint32_t extra_bits,
                uint32_t distance_code, uint32_t distance_extra, uint32_t distance_bits)
{
    FIXED.put(w, length_symbol);
    w.put(length_extra, extra_bits);
    w.put_code(distance_code, 5);
    w.put(distance_extra, distance_bits);
}

// A code-length code giving 5 bits to lengths 0-15, 2 bits to 16 and 3 to
// 17 and 18 (complete), written with all 19 entries.
const uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
Code precode()
{
    std::vector<uint8_t> l(19, 5);
    l[16] = 2;
    l[17] = 3;
    l[18] = 3;
    return Code(l);
}
const Code PRECODE = precode();

// Dynamic header: counts as stored in the fields, then the code lengths as
// symbols of the code-length code `pre` with their extra bits ({symbol,
// extra}).
void dynamic_header(BitWriter& w, bool final, uint32_t hlit, uint32_t hdist,
                    const std::vector<std::pair<uint32_t, uint32_t>>& lengths,
                    const Code& pre = PRECODE)
{
    w.put(final, 1);
    w.put(2, 2);
    w.put(hlit, 5);
    w.put(hdist, 5);
    w.put(15, 4);
    for (uint8_t s : ORDER) w.put(pre.lengths[s], 3);
    for (auto [symbol, extra] : lengths) {
        pre.put(w, symbol);
        if (symbol == 16) w.put(extra, 2);
        if (symbol == 17) w.put(extra, 3);
        if (symbol == 18) w.put(extra, 7);
    }
}
std::vector<std::pair<uint32_t, uint32_t>> plain(const std::vector<uint8_t>& lengths)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint8_t l : lengths) out.push_back({l, 0});
    return out;
}

// Code-length symbols for a run of n zeros.
void zeros(std::vector<std::pair<uint32_t, uint32_t>>& seq, uint32_t n)
{
    while (n >= 11) {
        uint32_t run = n < 138 ? n : 138;
        seq.push_back({18, run - 11});
        n -= run;
    }
    if (n >= 3) {
        seq.push_back({17, n - 3});
        n = 0;
    }
    while (n--) seq.push_back({0, 0});
}

struct Result {
    int32_t ok;
    std::string output;
};

// Decodes from an exact-size heap copy into an exact-size heap buffer, so
// that the sanitizer build sees any access outside either.
Result decode(const std::vector<uint8_t>& stream, uint32_t output_size)
{
    uint8_t* in = static_cast<uint8_t*>(malloc(stream.size() + 1));
    memcpy(in, stream.data(), stream.size());
    uint8_t* out = static_cast<uint8_t*>(malloc(output_size + 1));
    Result r;
    r.ok = inflate_data(in, in + stream.size(), out, output_size);
    r.output.assign(reinterpret_cast<char*>(out), inflate_output_count());
    free(out);
    free(in);
    return r;
}

std::vector<uint8_t> stored(bool final, const std::string& data, uint32_t nlen_xor = 0)
{
    BitWriter w;
    w.put(final, 1);
    w.put(0, 2);
    w.align();
    uint32_t len = uint32_t(data.size());
    w.put(len, 16);
    w.put((~len & 0xffff) ^ nlen_xor, 16);
    for (char c : data) w.put(uint8_t(c), 8);
    return w.bytes;
}

// Literal/length lengths for a small dynamic code: 'a', 'b', end of block
// and length symbol 257 (length 3) with 2 bits each.
std::vector<uint8_t> small_literal_lengths()
{
    std::vector<uint8_t> l(258, 0);
    l['a'] = l['b'] = l[256] = l[257] = 2;
    return l;
}

struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    uint32_t output_size;
    int32_t ok;
    std::string output;  // checked on success
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"empty final stored block", stored(true, ""), 0, 1, ""});
    c.push_back({"stored block", stored(true, "hello"), 5, 1, "hello"});
    c.push_back({"stored NLEN not the complement", stored(true, "hello", 1), 5, 0, ""});
    c.push_back({"stored longer than the output", stored(true, "hello"), 4, 0, ""});
    {
        auto s = stored(true, "hello");
        s.pop_back();
        c.push_back({"stored data past the input end", s, 5, 0, ""});
    }
    {
        // Non-final stored, then a fixed block starting at the next byte.
        auto s = stored(false, "ab");
        BitWriter w;
        w.bytes = s;
        w.align();
        w.put(1, 1);
        w.put(1, 2);
        lit(w, 'c');
        end_block(w);
        c.push_back({"stored then fixed", w.bytes, 3, 1, "abc"});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        end_block(w);
        c.push_back({"fixed block with only end of block", w.bytes, 0, 1, ""});
        c.push_back({"fewer bytes than the output size", w.bytes, 10, 1, ""});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        lit(w, 'z');
        fixed_copy(w, 285, 0, 0, 0, 0, 0);  // length 258, distance 1
        end_block(w);
        c.push_back({"distance 1 length 258", w.bytes, 259, 1, std::string(259, 'z')});
        c.push_back({"copy past the output end", w.bytes, 258, 0, ""});
    }
    {
        // "abc" then length 10 at distance 3 (distance code 2): overlapping.
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        lit(w, 'a');
        lit(w, 'b');
        lit(w, 'c');
        fixed_copy(w, 264, 0, 0, 2, 0, 0);
        end_block(w);
        c.push_back({"overlapping copy", w.bytes, 13, 1, "abcabcabcabca"});
        c.push_back({"literal past the output end", w.bytes, 2, 0, ""});
    }
    {
        // Distance 2 with one byte of history.
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        lit(w, 'a');
        fixed_copy(w, 257, 0, 0, 1, 0, 0);
        end_block(w);
        c.push_back({"copy from before the first byte", w.bytes, 10, 0, ""});
    }
    for (uint32_t bad : {30u, 31u}) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        lit(w, 'a');
        fixed_copy(w, 257, 0, 0, bad, 0, 0);
        end_block(w);
        c.push_back(
            {bad == 30 ? "fixed distance code 30" : "fixed distance code 31", w.bytes, 10, 0, ""});
    }
    for (uint32_t bad : {286u, 287u}) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        FIXED.put(w, bad);
        w.put(0, 16);
        c.push_back(
            {bad == 286 ? "fixed length code 286" : "fixed length code 287", w.bytes, 10, 0, ""});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(3, 2);
        w.put(0, 16);
        c.push_back({"reserved block type", w.bytes, 10, 0, ""});
    }
    {
        // A non-final empty fixed block, then the reserved type: whole stream fails.
        BitWriter w;
        w.put(0, 1);
        w.put(1, 2);
        end_block(w);
        w.put(1, 1);
        w.put(3, 2);
        c.push_back({"reserved type after a good block", w.bytes, 10, 0, ""});
    }
    {
        // Dynamic: "ab", copy 3 at distance 2, end.  Distance code: one 1-bit code.
        auto lits = small_literal_lengths();
        std::vector<uint8_t> lengths = lits;
        lengths.push_back(1);  // distance symbol 0 (distance 1)
        lengths.push_back(1);  // distance symbol 1 (distance 2)
        BitWriter w;
        dynamic_header(w, true, 1, 1, plain(lengths));
        Code l(lits), d(std::vector<uint8_t>{1, 1});
        l.put(w, 'a');
        l.put(w, 'b');
        l.put(w, 257);
        d.put(w, 1);
        l.put(w, 256);
        // Its last code ends in the very last input byte.
        c.push_back({"dynamic block ending at the input end", w.bytes, 5, 1, "ababa"});
        auto cut = w.bytes;
        cut.pop_back();
        c.push_back({"stream missing its last byte", cut, 5, 0, ""});
    }
    for (uint32_t field : {30u, 31u}) {
        // Complete codes of 287 or 288 literal/length symbols (the fixed
        // lengths, for 287 with symbol 286 one bit shorter): only the count
        // is wrong.
        std::vector<uint8_t> lits = FIXED.lengths;
        if (field == 30) {
            lits.pop_back();
            lits[286] = 7;
        }
        std::vector<uint8_t> lengths = lits;
        lengths.push_back(1);
        BitWriter w;
        dynamic_header(w, true, field, 0, plain(lengths));
        Code(lits).put(w, 256);
        c.push_back({field == 30 ? "287 literal/length codes" : "288 literal/length codes", w.bytes,
                     10, 0, ""});
        // 31 or 32 distance codes, complete, with a valid literal/length code.
        std::vector<uint8_t> l2(257, 0);
        l2['a'] = l2[256] = 1;
        std::vector<uint8_t> dists(field + 1, 5);
        if (field == 30) dists[0] = 4;
        std::vector<uint8_t> all = l2;
        all.insert(all.end(), dists.begin(), dists.end());
        BitWriter v;
        dynamic_header(v, true, 0, field, plain(all));
        Code(l2).put(v, 256);
        c.push_back({field == 30 ? "31 distance codes" : "32 distance codes", v.bytes, 10, 0, ""});
    }
    {
        // A repeat code 16 first repeats length 0: 3 zeros, then the code.
        auto lits = small_literal_lengths();
        std::vector<std::pair<uint32_t, uint32_t>> seq = {{16, 0}};
        for (size_t i = 3; i < lits.size(); i++) seq.push_back({lits[i], 0});
        seq.push_back({1, 0});
        BitWriter w;
        dynamic_header(w, true, 1, 0, seq);
        Code l(lits);
        l.put(w, 'b');
        l.put(w, 256);
        c.push_back({"first code length is a repeat", w.bytes, 1, 1, "b"});
    }
    {
        // All distance lengths 0: literals decode, a length code fails.
        auto lits = small_literal_lengths();
        auto lengths = lits;
        lengths.push_back(0);
        Code l(lits);
        BitWriter w;
        dynamic_header(w, true, 1, 0, plain(lengths));
        l.put(w, 'a');
        l.put(w, 'b');
        BitWriter v = w;
        l.put(w, 256);
        c.push_back({"literals only, no distance code", w.bytes, 2, 1, "ab"});
        l.put(v, 257);
        v.put(0, 16);
        c.push_back({"length code without distance code", v.bytes, 10, 0, ""});
    }
    {
        // A repeat running past the last distance length: symbols 0 and 256
        // with 1 bit, then the single distance length as a run of 10 zeros.
        std::vector<std::pair<uint32_t, uint32_t>> seq = {{1, 0}};
        zeros(seq, 255);
        seq.push_back({1, 0});
        seq.push_back({17, 7});
        BitWriter w;
        dynamic_header(w, true, 0, 0, seq);
        w.put_code(1, 1);  // end of block
        c.push_back({"repeat past the code lengths", w.bytes, 10, 0, ""});
    }
    {
        // After a run of zeros, a repeat code 16 repeats 0, not the length
        // before the run.
        std::vector<std::pair<uint32_t, uint32_t>> seq;
        zeros(seq, 'a');
        seq.push_back({1, 0});   // 'a'
        seq.push_back({17, 0});  // 3 zeros
        seq.push_back({16, 0});  // 3 more zeros
        zeros(seq, 256 - 'a' - 7);
        seq.push_back({1, 0});  // end of block
        seq.push_back({0, 0});  // no distance code
        BitWriter w;
        dynamic_header(w, true, 0, 0, seq);
        w.put_code(0, 1);
        w.put_code(1, 1);
        c.push_back({"repeat after a run of zeros", w.bytes, 1, 1, "a"});
    }
    {
        // The fixed end-of-block code is seven 0 bits: without its last byte
        // the stream would still decode from the zero bits past the end.
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        lit(w, 'a');
        end_block(w);
        EXPECT_EQ(w.bit % 8, 2u);
        w.bytes.pop_back();
        c.push_back({"end-of-block code cut by the input end", w.bytes, 1, 0, ""});
    }
    {
        // A repeat may run from the literal/length lengths into the distance
        // lengths: the 16 after symbol 256 covers symbol 257 and distance 0, 1.
        auto lits = small_literal_lengths();
        std::vector<std::pair<uint32_t, uint32_t>> seq;
        for (size_t i = 0; i < 257; i++) seq.push_back({lits[i], 0});
        seq.push_back({16, 0});
        seq.push_back({2, 0});
        seq.push_back({2, 0});
        Code l(lits), d(std::vector<uint8_t>{2, 2, 2, 2});
        BitWriter w;
        dynamic_header(w, true, 1, 3, seq);
        l.put(w, 'a');
        l.put(w, 257);
        d.put(w, 0);
        l.put(w, 256);
        c.push_back({"repeat across into the distance lengths", w.bytes, 4, 1, "aaaa"});
    }
    {
        // Over-subscribed: three 1-bit codes.
        std::vector<uint8_t> lengths(258, 0);
        lengths['a'] = lengths['b'] = lengths[256] = 1;
        lengths.push_back(1);
        BitWriter w;
        dynamic_header(w, true, 1, 0, plain(lengths));
        w.put(0, 16);
        c.push_back({"over-subscribed literal/length code", w.bytes, 10, 0, ""});
        // Incomplete with 2-bit codes: three of the four patterns (end of
        // block is the third, code 10).
        lengths['a'] = lengths['b'] = lengths[256] = 2;
        BitWriter v;
        dynamic_header(v, true, 1, 0, plain(lengths));
        v.put_code(2, 2);
        c.push_back({"incomplete literal/length code", v.bytes, 10, 0, ""});
    }
    {
        // A single 1-bit code (end of block only) is accepted; so is one
        // 1-bit distance code.
        std::vector<uint8_t> lengths(257, 0);
        lengths[256] = 1;
        lengths.push_back(0);
        lengths.push_back(1);
        BitWriter w;
        dynamic_header(w, true, 0, 1, plain(lengths));
        w.put(0, 1);
        c.push_back({"single 1-bit codes", w.bytes, 0, 1, ""});
        // ... but its unused pattern is invalid.
        BitWriter v;
        dynamic_header(v, true, 0, 1, plain(lengths));
        v.put(1, 1);
        v.put(0, 8);
        c.push_back({"unused pattern of a single code", v.bytes, 0, 0, ""});
    }
    {
        // Code-length codes that are no code: none at all, one pattern left
        // over (0, 1 and 18 with 2 bits; 11 is unused), and one pattern too
        // many (three 1-bit codes).  The incomplete one would otherwise
        // decode a whole block: lengths 1 for 'a' and end of block, then
        // "a".
        std::vector<std::pair<uint32_t, uint32_t>> seq = {{18, 'a' - 11}, {1, 0}};
        zeros(seq, 256 - 'a' - 1);
        seq.push_back({1, 0});
        seq.push_back({0, 0});
        std::vector<uint8_t> none(19, 0), incomplete(19, 0), over(19, 0);
        incomplete[0] = incomplete[1] = incomplete[18] = 2;
        over[0] = over[1] = over[18] = 1;
        BitWriter w;
        dynamic_header(w, true, 0, 0, seq, Code(incomplete));
        w.put_code(0, 1);  // 'a'
        w.put_code(1, 1);  // end of block
        c.push_back({"incomplete code-length code", w.bytes, 1, 0, ""});
        for (const auto& [name, lengths] : {std::pair{"no code-length code", none},
                                            std::pair{"over-subscribed code-length code", over}}) {
            BitWriter v;
            dynamic_header(v, true, 0, 0, {}, Code(lengths));
            v.put(0, 32);
            v.put(~0u, 32);
            c.push_back({name, v.bytes, 1, 0, ""});
        }
    }
    {
        // A code set without an end-of-block code can never end.
        std::vector<uint8_t> lengths(257, 0);
        lengths['a'] = lengths['b'] = 1;
        lengths.push_back(0);
        BitWriter w;
        dynamic_header(w, true, 0, 0, plain(lengths));
        w.put(0, 16);
        c.push_back({"no end-of-block code", w.bytes, 100, 0, ""});
    }
    return c;
}

TEST(Inflate, HandMadeStreams)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Result r = decode(c.stream, c.output_size);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok && r.ok) {
            EXPECT_EQ(r.output, c.output);
        }
    }
}

// Codes longer than the root table (up to 15 bits) go through sub-tables;
// a skewed code exercises every length.
TEST(Inflate, LongCodesThroughSubTables)
{
    std::vector<uint8_t> lits(286, 0);
    // Symbol i of 0..14 gets length i+1, symbol 15 length 15: complete.
    for (int i = 0; i < 15; i++) lits['A' + i] = uint8_t(i + 1);
    lits[256] = 15;
    std::vector<uint8_t> lengths = lits;
    lengths.push_back(1);
    lengths.push_back(1);
    Code l(lits);
    BitWriter w;
    dynamic_header(w, true, 29, 1, plain(lengths));
    std::string expected;
    for (int round = 0; round < 40; round++)
        for (int i = 0; i < 15; i++) {
            l.put(w, uint32_t('A' + (i * 7 + round) % 15));
            expected += char('A' + (i * 7 + round) % 15);
        }
    l.put(w, 256);
    Result r = decode(w.bytes, uint32_t(expected.size()));
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.output, expected);
}

// Every decode path near the ends of both buffers: the same fixed stream of
// literals and copies at every output size around the fast loop's margin.
TEST(Inflate, CopiesAtEveryDistanceNearTheBufferEnd)
{
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    std::string expected;
    for (int i = 0; i < 20; i++) {
        lit(w, uint8_t('a' + i));
        expected += char('a' + i);
    }
    // Lengths 3..10 at distances 1..8 (codes 0..3 plus extra bits).
    const uint32_t dist_code[8] = {0, 1, 2, 3, 4, 4, 5, 5};
    const uint32_t dist_extra[8] = {0, 0, 0, 0, 0, 1, 0, 1};
    const uint32_t dist_bits[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int round = 0; round < 30; round++)
        for (uint32_t d = 1; d <= 8; d++) {
            uint32_t length = 3 + (d + uint32_t(round)) % 8;
            fixed_copy(w, 257 + length - 3, 0, 0, dist_code[d - 1], dist_extra[d - 1],
                       dist_bits[d - 1]);
            for (uint32_t k = 0; k < length; k++) expected += expected[expected.size() - d];
            lit(w, uint8_t('0' + d));
            expected += char('0' + d);
        }
    end_block(w);
    ASSERT_GT(expected.size(), 300u);
    Result r = decode(w.bytes, uint32_t(expected.size()));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.output, expected);
    for (uint32_t size = uint32_t(expected.size()) - 1; size + 300 > expected.size() && size > 0;
         size--)
        ASSERT_EQ(decode(w.bytes, size).ok, 0) << size;
}

// The length and distance tables at the boundaries of their extra-bit
// groups: a copy with each pinned symbol and extra value after enough
// history for the farthest distance.
TEST(Inflate, LengthAndDistanceTableBoundaries)
{
    struct Pin {
        uint32_t symbol, extra_bits, extra, value;
    };
    const Pin lengths[] = {
        {257, 0, 0, 3},    {264, 0, 0, 10},  {265, 1, 0, 11},   {265, 1, 1, 12},
        {268, 1, 1, 18},   {269, 2, 0, 19},  {272, 2, 3, 34},   {273, 3, 0, 35},
        {280, 4, 15, 130}, {281, 5, 0, 131}, {284, 5, 30, 257}, {285, 0, 0, 258},
    };
    const Pin distances[] = {
        {0, 0, 0, 1},       {3, 0, 0, 4},          {4, 1, 0, 5},       {4, 1, 1, 6},
        {5, 1, 1, 8},       {6, 2, 0, 9},          {13, 5, 31, 128},   {14, 6, 0, 129},
        {28, 13, 0, 16385}, {28, 13, 8191, 24576}, {29, 13, 0, 24577}, {29, 13, 8191, 32768},
    };
    std::mt19937 rng(3);
    std::string history;
    for (int i = 0; i < 33000; i++) history += char('a' + rng() % 26);
    for (size_t k = 0; k < std::size(lengths) || k < std::size(distances); k++) {
        const Pin& l = lengths[k % std::size(lengths)];
        const Pin& d = distances[k % std::size(distances)];
        SCOPED_TRACE("length symbol " + std::to_string(l.symbol) + ", distance code " +
                     std::to_string(d.symbol));
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        for (char c : history) lit(w, uint8_t(c));
        fixed_copy(w, l.symbol, l.extra, l.extra_bits, d.symbol, d.extra, d.extra_bits);
        end_block(w);
        std::string expected = history;
        for (uint32_t i = 0; i < l.value; i++) expected += expected[expected.size() - d.value];
        Result r = decode(w.bytes, uint32_t(expected.size()));
        ASSERT_EQ(r.ok, 1);
        EXPECT_TRUE(r.output == expected);
    }
}

}  // namespace

namespace {

// Random complete code-length sets (a random binary tree, depth up to 15)
// over random symbols: sub-tables of every shape, both decode loops.
std::vector<uint8_t> random_lengths(std::mt19937& rng, uint32_t symbols, uint32_t leaves,
                                    uint32_t must_have)
{
    std::vector<uint8_t> depths = {0};
    while (depths.size() < leaves) {
        // Mostly split the deepest leaf, so that long codes are common.
        size_t pick = rng() % depths.size();
        if (rng() % 2)
            pick = size_t(std::max_element(depths.begin(), depths.end()) - depths.begin());
        if (depths[pick] >= 15)
            pick = size_t(std::min_element(depths.begin(), depths.end()) - depths.begin());
        uint8_t d = uint8_t(depths[pick] + 1);
        depths[pick] = d;
        depths.push_back(d);
    }
    std::vector<uint32_t> order(symbols);
    for (uint32_t i = 0; i < symbols; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // The required symbol first, so that it surely gets a code.
    std::iter_swap(order.begin(), std::find(order.begin(), order.end(), must_have));
    std::vector<uint8_t> lengths(symbols, 0);
    for (size_t i = 0; i < depths.size(); i++) lengths[order[i]] = depths[i];
    return lengths;
}

// The length and distance codes of RFC 1951 3.2.5 from their law: the extra
// bits grow by one every four lengths (every two distances) after the first
// eight (four), each base following the last one's range; length 258 is
// symbol 285's alone.  The pins hold the law to the ends the format fixes.
struct ExtraCodes {
    uint16_t length_base[29];
    uint8_t length_extra[29];
    uint16_t dist_base[30];
    uint8_t dist_extra[30];
};

ExtraCodes extra_codes()
{
    ExtraCodes c = {};
    uint32_t base = 3;
    for (int i = 0; i < 28; i++) {
        c.length_extra[i] = uint8_t(i < 8 ? 0 : (i - 4) / 4);
        c.length_base[i] = uint16_t(base);
        base += 1u << c.length_extra[i];
    }
    c.length_base[28] = 258, c.length_extra[28] = 0;
    base = 1;
    for (int i = 0; i < 30; i++) {
        c.dist_extra[i] = uint8_t(i < 4 ? 0 : (i - 2) / 2);
        c.dist_base[i] = uint16_t(base);
        base += 1u << c.dist_extra[i];
    }
    return c;
}

TEST(Inflate, ExtraCodesReachTheFormatsEnds)
{
    const ExtraCodes c = extra_codes();
    // Symbol 284 with all five extra bits set is 258, also symbol 285's.
    EXPECT_EQ(c.length_base[0], 3);
    EXPECT_EQ(c.length_base[8], 11);
    EXPECT_EQ(c.length_extra[8], 1);
    EXPECT_EQ(c.length_base[27] + (1 << c.length_extra[27]) - 1, 258);
    EXPECT_EQ(c.length_extra[27], 5);
    // The last distance code reaches the 32 KiB window, no further.
    EXPECT_EQ(c.dist_base[0], 1);
    EXPECT_EQ(c.dist_base[4], 5);
    EXPECT_EQ(c.dist_extra[4], 1);
    EXPECT_EQ(c.dist_base[29] + (1 << c.dist_extra[29]) - 1, 32768);
    EXPECT_EQ(c.dist_extra[29], 13);
}

TEST(Inflate, RandomCompleteCodes)
{
    const ExtraCodes c = extra_codes();
    const uint16_t* length_base = c.length_base;
    const uint8_t* length_extra = c.length_extra;
    const uint16_t* dist_base = c.dist_base;
    const uint8_t* dist_extra = c.dist_extra;
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        uint32_t hlit = 257 + rng() % 30;
        uint32_t hdist = 2 + rng() % 29;
        std::vector<uint8_t> lits = random_lengths(rng, hlit, 2 + rng() % (hlit - 1), 256);
        std::vector<uint8_t> dists = random_lengths(rng, hdist, 2 + rng() % (hdist - 1), 0);
        std::vector<uint8_t> lengths = lits;
        lengths.insert(lengths.end(), dists.begin(), dists.end());
        Code l(lits), d(dists);
        std::vector<uint32_t> literal_symbols, length_symbols, dist_symbols;
        for (uint32_t s = 0; s < hlit; s++)
            if (lits[s])
                (s < 256   ? literal_symbols
                 : s > 256 ? length_symbols
                           : literal_symbols)
                    .push_back(s);
        literal_symbols.erase(std::remove(literal_symbols.begin(), literal_symbols.end(), 256u),
                              literal_symbols.end());
        for (uint32_t s = 0; s < hdist; s++)
            if (dists[s]) dist_symbols.push_back(s);

        BitWriter w;
        dynamic_header(w, true, hlit - 257, hdist - 1, plain(lengths));
        std::string expected;
        for (int k = 0; k < 3000; k++) {
            bool copy = !length_symbols.empty() && !expected.empty() && rng() % 3 == 0;
            if (!copy) {
                if (literal_symbols.empty()) continue;
                uint32_t s = literal_symbols[rng() % literal_symbols.size()];
                l.put(w, s);
                expected += char(s);
                continue;
            }
            // A distance that fits the output so far.
            uint32_t ds = 0;
            for (int tries = 0; tries < 20; tries++) {
                ds = dist_symbols[rng() % dist_symbols.size()];
                if (dist_base[ds] <= expected.size()) break;
            }
            if (dist_base[ds] > expected.size()) continue;
            uint32_t ls = length_symbols[rng() % length_symbols.size()];
            uint32_t lextra = length_extra[ls - 257] ? rng() % (1u << length_extra[ls - 257]) : 0;
            uint32_t span = uint32_t(expected.size()) - dist_base[ds];
            uint32_t dextra = dist_extra[ds] ? rng() % (1u << dist_extra[ds]) : 0;
            if (dextra > span) dextra = span;
            l.put(w, ls);
            w.put(lextra, length_extra[ls - 257]);
            d.put(w, ds);
            w.put(dextra, dist_extra[ds]);
            uint32_t length = length_base[ls - 257] + lextra, distance = dist_base[ds] + dextra;
            for (uint32_t i = 0; i < length; i++) expected += expected[expected.size() - distance];
        }
        l.put(w, 256);
        Result r = decode(w.bytes, uint32_t(expected.size()));
        ASSERT_EQ(r.ok, 1);
        ASSERT_TRUE(r.output == expected);
    }
}

}  // namespace
