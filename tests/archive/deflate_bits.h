// deflate_bits.h - writing Deflate streams by hand in the tests: a bit
// writer and canonical Huffman codes from code lengths.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

// Packs bits the way Deflate reads them: values LSB first, Huffman codes
// MSB first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bit = 0;
    void put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++) {
            if (bit % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= uint8_t(1 << (bit % 8));
            bit++;
        }
    }
    void put_code(uint32_t code, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;) put(code >> i & 1, 1);
    }
    void align() { bit = uint32_t(bytes.size()) * 8; }
};

// Canonical Huffman codes from code lengths.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)), codes(lengths.size())
    {
        uint32_t count[16] = {}, next[16] = {};
        for (uint8_t len : lengths) count[len]++;
        count[0] = 0;
        for (int len = 1, code = 0; len < 16; len++) {
            code = (code + int(count[len - 1])) << 1;
            next[len] = uint32_t(code);
        }
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
    void put(BitWriter& w, uint32_t symbol) const { w.put_code(codes[symbol], lengths[symbol]); }
};
