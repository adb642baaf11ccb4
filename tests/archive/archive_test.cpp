// Zip reader: archives made by the zip command and Python's zipfile (made by
// the archive_fixtures test), hand-made archives for names, refused entries,
// the end-record scan and damage, and load_file reading from data.zip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>

#include "fileio/archive.h"
#include "fileio/crc32.h"
#include "fileio/files.h"
#include "tests/archive/deflate_bits.h"
#include "tests/support/temp_dir.h"

namespace {

// Binary mode keeps Windows from turning "\r\n" into "\n", which would make an original differ
// from the bytes extracted. A file that can't be opened yields an empty string, not a failure.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    f << data;
    EXPECT_TRUE(f.good()) << path;
}

// Extracts one entry as a string. Both a failure and an empty entry return "", so callers that
// must tell them apart pass `ok`. A negative slot wraps when cast: -1 reaches the reader as
// 0xffffffff.
std::string extract(int32_t slot, const char* name, int32_t* ok = nullptr)
{
    // A value no failure should leave behind: the check below shows that a failed extraction sets
    // the size to 0.
    uint32_t size = 777;
    void* data = extract_from_archive(uint32_t(slot), name, &size);
    if (ok) *ok = data != nullptr;
    if (!data) {
        EXPECT_EQ(size, 0u);
        return "";
    }
    // Built from pointer and size, as entries may hold zero bytes. The buffer belongs to the
    // caller and is released with free.
    std::string s(static_cast<char*>(data), size);
    free(data);
    return s;
}

// Expected text when the archive's structure, or a size it declares, cannot be used. Both names
// are cut to 20 characters; the archive name is the whole path given to open_archive, so often
// just the start of the temporary directory shows.
std::string damaged(const std::string& entry, const std::string& archive)
{
    return "Problem loading \"" + entry.substr(0, 20) + "\" from \"" + archive.substr(0, 20) +
           "\": archive is damaged";
}
std::string not_found(const std::string& entry, const std::string& archive)
{
    return "Problem extracting \"" + entry.substr(0, 20) + "\" from \"" + archive.substr(0, 20) +
           "\": file not found in archive";
}
// Expected text when the entry was decoded but its bytes disagree with the directory, as opposed
// to damaged(), where the reader gave up earlier.
std::string damaged_entry(const std::string& entry, const std::string& archive)
{
    return "Problem loading \"" + entry.substr(0, 20) + "\" from \"" + archive.substr(0, 20) +
           "\": entry is damaged (its CRC-32 or size does not match the directory)";
}
std::string invalid(const std::string& entry, const std::string& archive)
{
    return "Problem extracting \"" + entry.substr(0, 20) + "\" from \"" + archive.substr(0, 20) +
           "\": invalid format (only Zip 2.0 deflated/stored, non-encrypted archives are "
           "supported)";
}

TEST(ArchiveRealTools, EveryEntryMatchesItsOriginal)
{
    // The fixtures come from another test, so a run without the variable fails here with a hint
    // instead of passing with nothing checked.
    const char* dir = getenv("ARCHIVE_FIXTURES");
    ASSERT_NE(dir, nullptr) << "run through ctest (archive_fixtures)";
    std::ifstream manifest(std::string(dir) + "/manifest.txt");
    ASSERT_TRUE(manifest.good());
    std::map<std::string, int32_t> slots;
    std::string archive, entry, original;
    int lines = 0;
    // Three fields split at white space: archive, entry name, and the file holding the expected
    // bytes, or "-" where the reader must refuse the entry. None of the three can contain a space.
    while (manifest >> archive >> entry >> original) {
        SCOPED_TRACE(archive + " " + entry);
        lines++;
        std::string path = std::string(dir) + "/" + archive;
        // Each archive is opened once and its slot reused for its later lines, so many extractions
        // run on one open archive.
        if (!slots.count(archive)) slots[archive] = open_archive(path.c_str());
        int32_t slot = slots[archive];
        ASSERT_GE(slot, 0);
        int32_t ok = 0;
        std::string data = extract(slot, entry.c_str(), &ok);
        if (original == "-") {
            // Streamed by zip without -fz-: needs version 4.5.
            EXPECT_FALSE(ok);
            EXPECT_STREQ(archive_error_text(uint32_t(slot)), invalid(entry, path).c_str());
            continue;
        }
        ASSERT_TRUE(ok) << archive_error_text(uint32_t(slot));
        std::string expected = read_file(std::string(dir) + "/" + original);
        ASSERT_EQ(data.size(), expected.size());
        // A plain comparison in EXPECT_TRUE keeps a mismatch from printing both files, which may
        // be large or binary.
        EXPECT_TRUE(data == expected);
    }
    // An empty manifest would skip the loop and pass without testing anything.
    EXPECT_GT(lines, 0);
}

// Hand-made archives.
void put16(std::string& s, uint32_t v)
{
    // Low byte first, as Zip stores its numbers: 0x1234 becomes 34 12. Bits above the low 16 are
    // dropped.
    s += char(v & 0xff);
    s += char(v >> 8 & 0xff);
}
void put32(std::string& s, uint32_t v)
{
    // Low half first, so 0x04034b50 comes out as 50 4b 03 04, the "PK\3\4" of a local header.
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// One entry as make_zip writes it. The fields are independent and nothing checks them against each
// other, so a test can declare a size, method or CRC-32 that the data does not have. Tests fill it
// by position, so the order of the members matters.
struct Entry {
    std::string name;
    std::string data;  // the bytes stored in the archive
    uint32_t size;     // declared uncompressed size
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t version = 20;
    uint32_t crc = 0;  // of the uncompressed data
};

uint32_t crc_of(const std::string& data)
{
    return crc32_update(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

Entry stored(const std::string& name, const std::string& data)
{
    return {name, data, uint32_t(data.size()), 0, 0, 20, crc_of(data)};
}
// Method 8 with the data as one final stored Deflate block.
Entry deflated(const std::string& name, const std::string& data)
{
    // Bit 0 marks the final block and bits 1-2 are type 0, stored; the other bits pad to the byte
    // boundary where the length starts.
    std::string s = "\x01";
    put16(s, uint32_t(data.size()));
    // A stored block repeats its length as a one's complement: 14 bytes give 0e 00 f1 ff. An empty
    // entry has length 0 and complement 0xffff, and is still a valid stream of 5 bytes.
    put16(s, ~uint32_t(data.size()) & 0xffff);
    return {name, s + data, uint32_t(data.size()), 8, 0, 20, crc_of(data)};
}

// An archive with the positions of its parts, so that a test can change a chosen header field. The
// offset vectors follow the order of the entries given to make_zip, and the offsets hold as long
// as changes keep the length of `bytes`.
struct Zip {
    std::string bytes;
    std::vector<size_t> local_offsets, central_offsets;
    size_t end_record = 0;
};

// Writes local headers with their data, then the central directory, then the end record. This
// order lets each part store offsets already known: the directory points back at the local
// headers, the end record at the directory.
Zip make_zip(const std::vector<Entry>& entries, const std::string& comment = "")
{
    Zip z;
    for (const Entry& e : entries) {
        z.local_offsets.push_back(z.bytes.size());
        put32(z.bytes, 0x04034b50);
        put16(z.bytes, e.version);
        put16(z.bytes, e.flags);
        put16(z.bytes, e.method);
        put32(z.bytes, 0);  // time, date
        put32(z.bytes, 0);  // CRC-32 (the reader takes the directory's)
        put32(z.bytes, uint32_t(e.data.size()));
        put32(z.bytes, e.size);
        put16(z.bytes, uint32_t(e.name.size()));
        // The local extra field has 3 bytes, the directory's has 2. A reader that used the
        // directory's length to find the data would start one byte early and fail the tests.
        put16(z.bytes, 3);
        z.bytes += e.name + "xyz" + e.data;
    }
    // The directory starts right after the last entry's data; the end record needs this offset
    // and, below, the directory's size.
    size_t directory = z.bytes.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry& e = entries[i];
        z.central_offsets.push_back(z.bytes.size());
        put32(z.bytes, 0x02014b50);
        put16(z.bytes, 20);
        put16(z.bytes, e.version);
        put16(z.bytes, e.flags);
        put16(z.bytes, e.method);
        put32(z.bytes, 0);  // time, date
        put32(z.bytes, e.crc);
        put32(z.bytes, uint32_t(e.data.size()));
        put32(z.bytes, e.size);
        put16(z.bytes, uint32_t(e.name.size()));
        put16(z.bytes, 2);  // extra
        // Extra field and comment are never empty here, so walking to the next directory header
        // works only if both lengths are added: 46 + name + 2 + 1 bytes.
        put16(z.bytes, 1);  // comment
        put32(z.bytes, 0);  // disk, internal attributes
        put32(z.bytes, 0);  // external attributes
        put32(z.bytes, uint32_t(z.local_offsets[i]));
        z.bytes += e.name + "ex" + "c";
    }
    z.end_record = z.bytes.size();
    put32(z.bytes, 0x06054b50);
    put32(z.bytes, 0);
    // Entries on this disk, then entries in total: equal, since the archive has one disk. The
    // total is at byte 10 of the record, where a damage case changes it.
    put16(z.bytes, uint32_t(entries.size()));
    put16(z.bytes, uint32_t(entries.size()));
    put32(z.bytes, uint32_t(z.end_record - directory));
    put32(z.bytes, uint32_t(directory));
    put16(z.bytes, uint32_t(comment.size()));
    z.bytes += comment;
    return z;
}

// Gives each test its own temporary directory and keeps track of the archives opened in it, so
// that they can be closed before their files change.
class Archive : public ::testing::Test {
protected:
    std::string dir = make_temp_dir("archive_test");
    std::map<std::string, int32_t> opened;  // the slot open on each file name
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    // Windows neither rewrites nor removes a file that is still mapped: each
    // archive is closed before its file is written again, and at the end.
    void TearDown() override
    {
        file_cleanup();
        archive_cleanup();
        EXPECT_TRUE(remove_temp_dir(dir));
    }
    std::string path(const std::string& name) { return dir + "/" + name; }
    // Writes the bytes to a file and opens it. Calling it again with the same name closes the
    // earlier archive, so a test that needs several open at once must pass different names.
    int32_t open(const std::string& bytes, const std::string& name = "test.zip")
    {
        if (opened.count(name)) close_archive(uint32_t(opened[name]));
        write_file(path(name), bytes);
        int32_t slot = open_archive(path(name).c_str());
        // Recorded even when opening failed, so the next call for this name may pass -1 to
        // close_archive, which the reader must ignore.
        opened[name] = slot;
        return slot;
    }
};

TEST_F(Archive, StoredDeflatedAndEmptyEntries)
{
    std::string binary;
    // All 256 byte values, so that a reader stopping at a zero byte or translating line ends would
    // be noticed.
    for (int i = 0; i < 256; i++) binary += char(i);
    int32_t slot = open(make_zip({stored("Dir/File.txt", binary), deflated("d", "deflated bytes"),
                                  stored("empty", ""), deflated("empty8", "")})
                            .bytes);
    ASSERT_GE(slot, 0);
    int32_t ok = 0;
    EXPECT_EQ(extract(slot, "Dir/File.txt", &ok), binary);
    EXPECT_TRUE(ok);
    // The message written at the start of every extraction stays after a success.
    EXPECT_STREQ(archive_error_text(uint32_t(slot)),
                 damaged("Dir/File.txt", path("test.zip")).c_str());
    EXPECT_EQ(extract(slot, "d", &ok), "deflated bytes");
    EXPECT_EQ(extract(slot, "empty", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(extract(slot, "empty8", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(Archive, NamesAreExact)
{
    int32_t slot = open(make_zip({stored("Dir/File.txt", "x")}).bytes);
    ASSERT_GE(slot, 0);
    // One near miss each: other case, backslash, one character short, one too many, no directory,
    // and the empty name.
    for (const char* name :
         {"dir/file.txt", "Dir\\File.txt", "Dir/File.tx", "Dir/File.txtx", "File.txt", ""}) {
        SCOPED_TRACE(name);
        // Starts as success, so the check below depends on extract having set it.
        int32_t ok = 1;
        extract(slot, name, &ok);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(archive_error_text(uint32_t(slot)), not_found(name, path("test.zip")).c_str());
    }
}

TEST_F(Archive, MessagesCutNamesTo20Characters)
{
    std::string long_name = "abcdefghijklmnopqrstuvwxyz0123456789";
    int32_t slot = open(make_zip({}).bytes, "a_rather_long_archive_name.zip");
    ASSERT_GE(slot, 0);
    extract(slot, long_name.c_str());
    std::string expected = not_found(long_name, path("a_rather_long_archive_name.zip"));
    EXPECT_STREQ(archive_error_text(uint32_t(slot)), expected.c_str());
    // Checks the helper itself: the cut falls after the 20th letter, "t", so the comparison above
    // can't pass with an uncut name on both sides.
    EXPECT_NE(expected.find("\"abcdefghijklmnopqrst\""), std::string::npos);
}

TEST_F(Archive, NoEntriesFindsNothing)
{
    int32_t slot = open(make_zip({}).bytes);
    ASSERT_GE(slot, 0);
    int32_t ok = 1;
    extract(slot, "anything", &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(archive_error_text(uint32_t(slot)),
                 not_found("anything", path("test.zip")).c_str());
}

TEST_F(Archive, RefusedEntriesLeaveTheOthersReadable)
{
    Entry method12 = stored("method12", "x");
    method12.method = 12;
    Entry encrypted = stored("encrypted", "x");
    // Bit 0 of the flags marks an encrypted entry.
    encrypted.flags = 1;
    Entry version45 = stored("version45", "x");
    version45.version = 45;
    // Only the low bytes of version and method count.
    Entry high_bytes = deflated("high_bytes", "ok");
    // The low byte of 0x0314 is 0x14 = 20, version 2.0, and that of 0x0108 is 8, Deflate; read as
    // whole 16-bit values both would be refused.
    high_bytes.version = 0x0314;
    high_bytes.method = 0x0108;
    int32_t slot =
        open(make_zip({method12, encrypted, version45, high_bytes, stored("good", "fine")}).bytes);
    ASSERT_GE(slot, 0);
    for (const char* name : {"method12", "encrypted", "version45"}) {
        SCOPED_TRACE(name);
        int32_t ok = 1;
        extract(slot, name, &ok);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(archive_error_text(uint32_t(slot)), invalid(name, path("test.zip")).c_str());
    }
    EXPECT_EQ(extract(slot, "high_bytes"), "ok");
    EXPECT_EQ(extract(slot, "good"), "fine");
}

TEST_F(Archive, EndRecordScanWindow)
{
    std::string record = make_zip({}).bytes;  // 22 bytes, no entries
    // The cases pin the scan to the last 66000 bytes. In a file of 66001 bytes the window starts
    // at byte 1, so a record at byte 0 has lost the first byte of its signature while one at byte
    // 1 is found. The last case puts the record at 65979, ending exactly with the file.
    struct {
        const char* what;
        size_t offset, size;
        bool opens;
    } cases[] = {
        {"66000-byte file, record at byte 0", 0, 66000, true},
        {"66001-byte file, record at byte 0", 0, 66001, false},
        {"66001-byte file, record at byte 1", 1, 66001, true},
        {"record in the last 22 bytes", 66001 - 22, 66001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler has no "P", so the record placed in it is the sole signature. The bytes after
        // it also show that a record need not end where the file ends.
        std::string bytes(c.size, 'z');
        bytes.replace(c.offset, record.size(), record);
        EXPECT_EQ(open(bytes) >= 0, c.opens);
    }
}

TEST_F(Archive, NotArchives)
{
    EXPECT_EQ(open_archive(path("missing.zip").c_str()), -1);
    EXPECT_EQ(open_archive(dir.c_str()), -1);  // a directory
    std::string signature = "PK\x05\x06";
    // No bytes, part of a signature, the signature alone, 19 bytes where a record needs 22, and a
    // long file with no signature. The lengths are built with std::string, as a literal would end
    // at its first zero byte.
    for (const std::string& bytes : {std::string(), std::string("PK\x05"), signature,
                                     signature + std::string(15, '\0'), std::string(1000, 'P')}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(open(bytes), -1);
    }
}

TEST_F(Archive, FirstEndRecordSignatureWins)
{
    // A stored entry holding an end record of an empty archive comes first.
    std::string fake = make_zip({}).bytes;
    int32_t slot = open(make_zip({stored("inner", fake), stored("real", "r")}).bytes);
    ASSERT_GE(slot, 0);
    int32_t ok = 1;
    // The scan meets the record inside "inner" before the true one, so the archive counts as
    // having no entries: "real" is not found, rather than damaged.
    extract(slot, "real", &ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(archive_error_text(uint32_t(slot)), not_found("real", path("test.zip")).c_str());
}

TEST_F(Archive, DamageIsReportedNeverReadPast)
{
    auto base = [] { return make_zip({stored("a", "alpha"), deflated("b", "bravo")}); };
    // One damage and the entry to ask for. The entry is chosen so that the lookup reaches the
    // damage: "b" when the first directory header is broken, since it must be passed to get there,
    // and "zzz", which matches nothing, when the walk has to go on past the last entry. Expecting
    // "damaged" also proves that such a walk does not end as "not found".
    struct Case {
        const char* what;
        const char* entry;
        void (*damage)(Zip&);
    } cases[] = {
        {"central signature", "b", [](Zip& z) { z.bytes[z.central_offsets[0]] = 'X'; }},
        {"local signature", "a", [](Zip& z) { z.bytes[z.local_offsets[0] + 3] = 'X'; }},
        {"more entries than present", "zzz", [](Zip& z) { z.bytes[z.end_record + 10] = 3; }},
        {"directory offset past the end", "a",
         [](Zip& z) { z.bytes.replace(z.end_record + 16, 4, "\xff\xff\xff\x7f"); }},
        {"directory offset at a local header", "a",
         [](Zip& z) {
             // The length is given because the four bytes are zeros. Offset 0 is the first local
             // header, whose signature differs from a directory header's.
             z.bytes.replace(z.end_record + 16, 4, std::string("\x00\x00\x00\x00", 4)),
                 z.bytes.resize(z.end_record + 22);
         }},
        {"name length past the end", "b",
         [](Zip& z) { z.bytes.replace(z.central_offsets[0] + 28, 2, "\x01\xff"); }},
        {"comment length past the end", "zzz",
         [](Zip& z) { z.bytes.replace(z.central_offsets[0] + 32, 2, "\xff\xff"); }},
        {"local header offset past the end", "b",
         [](Zip& z) { z.bytes.replace(z.central_offsets[1] + 42, 4, "\xf0\xff\xff\xff"); }},
        {"local header in the last bytes", "a",
         [](Zip& z) {
             // Ten bytes before the end there is room for a signature but not for a 30-byte local
             // header.
             uint32_t at = uint32_t(z.bytes.size() - 10);
             std::string offset;
             put32(offset, at);
             z.bytes.replace(z.central_offsets[0] + 42, 4, offset);
             // A valid signature, so that the length of the header is what fails. It overwrites
             // bytes 12-15 of the end record, the directory size, and leaves the directory offset
             // at 16 intact.
             z.bytes.replace(at, 4, "PK\x03\x04");
         }},
        {"local extra length past the end", "a",
         [](Zip& z) { z.bytes.replace(z.local_offsets[0] + 28, 2, "\xff\xff"); }},
        {"stored size past the end", "a",
         [](Zip& z) {
             // Little-endian 0x00010000: the entry claims 65536 stored bytes, far more than the
             // file has.
             z.bytes.replace(z.central_offsets[0] + 24, 4, std::string("\x00\x00\x01\x00", 4));
         }},
        {"huge deflated size", "b",
         [](Zip& z) { z.bytes.replace(z.central_offsets[1] + 24, 4, "\xff\xff\xff\xff"); }},
        {"deflated size smaller than the stream yields", "b",
         [](Zip& z) { z.bytes[z.central_offsets[1] + 24] = 4; }},
        {"reserved block type", "b",
         [](Zip& z) { z.bytes[z.local_offsets[1] + 30 + 1 + 3] = 0x07; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zip z = base();
        c.damage(z);
        int32_t slot = open(z.bytes);
        // Opening succeeds despite the damage in each case; it comes out when an entry is looked
        // up or extracted.
        ASSERT_GE(slot, 0);
        int32_t ok = 1;
        extract(slot, c.entry, &ok);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(archive_error_text(uint32_t(slot)),
                     damaged(c.entry, path("test.zip")).c_str());
    }
}

// Data that reads as an entry but is not the entry the directory describes:
// a changed byte, stored or inside a Deflate stream that still decodes, a
// CRC-32 that is not the data's, a stream shorter than the declared size.
// The entry next to it still loads.
TEST_F(Archive, ChangedDataIsADamagedEntry)
{
    const std::string text = "every byte of this entry counts";
    // The text as fixed-code literals (the code lengths of RFC 1951).
    std::vector<uint8_t> fixed_lengths(288, 8);
    // Symbols 144-255 take 9 bits and 256-279 take 7; the rest keep 8. All the characters of the
    // text are below 144, so each is an 8-bit code.
    for (int s = 144; s < 256; s++) fixed_lengths[s] = 9;
    for (int s = 256; s < 280; s++) fixed_lengths[s] = 7;
    const Code fixed(fixed_lengths);
    BitWriter w;
    // Final block, then type 1, fixed codes.
    w.put(1, 1);
    w.put(1, 2);
    for (char c : text) fixed.put(w, uint8_t(c));
    fixed.put(w, 256);
    Entry huffman = {
        "huffman",   std::string(w.bytes.begin(), w.bytes.end()), uint32_t(text.size()), 8, 0, 20,
        crc_of(text)};
    // The order fixes the indices the cases use: 0 stored, 1 deflated, 2 huffman. An entry's data
    // starts 30 + name length + 3 bytes after its local header, so "stored" has its text at 39,
    // and 4 more is the "y" of "every", which becomes "x".
    auto base = [&] {
        return make_zip({stored("stored", text), deflated("deflated", text), huffman,
                         stored("other", "still fine")});
    };
    // Offsets into each entry's data: in the stored block past its 5-byte
    // header, and inside the literal codes.
    struct Case {
        const char* what;
        const char* entry;
        void (*damage)(Zip&);
    } cases[] = {
        {"stored byte", "stored",
         [](Zip& z) { z.bytes[z.local_offsets[0] + 30 + 6 + 3 + 4] ^= 1; }},
        {"byte in a stored Deflate block", "deflated",
         [](Zip& z) { z.bytes[z.local_offsets[1] + 30 + 8 + 3 + 5 + 4] ^= 0x20; }},
        // Bit 7 of a byte inside eight-bit literal codes: another literal.
        {"bit in a literal code", "huffman",
         [](Zip& z) { z.bytes[z.local_offsets[2] + 30 + 7 + 3 + 10] ^= 0x80; }},
        {"CRC-32 field", "stored", [](Zip& z) { z.bytes[z.central_offsets[0] + 16] ^= 1; }},
        {"declared size larger than the stream yields", "deflated",
         [](Zip& z) { z.bytes[z.central_offsets[1] + 24]++; }},
    };
    {
        // The undamaged archive must read correctly first, or the failures below would prove
        // nothing about the damage.
        int32_t slot = open(base().bytes);
        ASSERT_GE(slot, 0);
        for (const char* name : {"stored", "deflated", "huffman"})
            EXPECT_EQ(extract(slot, name), text);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zip z = base();
        c.damage(z);
        int32_t slot = open(z.bytes);
        ASSERT_GE(slot, 0);
        int32_t ok = 1;
        // The decoded bytes are withheld, not returned with an error: the result is a null pointer
        // and size 0.
        EXPECT_EQ(extract(slot, c.entry, &ok), "");
        EXPECT_FALSE(ok);
        EXPECT_STREQ(archive_error_text(uint32_t(slot)),
                     damaged_entry(c.entry, path("test.zip")).c_str());
        EXPECT_EQ(extract(slot, "other"), "still fine");
    }
}

TEST_F(Archive, SlotsBeyondTheTableAndClosedSlots)
{
    std::vector<int32_t> slots;
    for (int i = 0; i < 6; i++) {  // the table grows past its first 4 slots
        std::string name = "s" + std::to_string(i) + ".zip";
        // A name of its own for each archive, or open() would close the one before.
        slots.push_back(open(make_zip({stored("n", std::to_string(i))}).bytes, name));
        ASSERT_GE(slots.back(), 0);
    }
    for (int i = 0; i < 6; i++) EXPECT_EQ(extract(slots[i], "n"), std::to_string(i));
    // Leaves a known message in slot 0, to show below that a call with an invalid slot does not
    // change it.
    extract(slots[0], "missing");
    std::string before = archive_error_text(uint32_t(slots[0]));

    int32_t ok = 1;
    extract(-1, "n", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(archive_error_text(uint32_t(-1)), nullptr);
    EXPECT_EQ(before, archive_error_text(uint32_t(slots[0])));

    close_archive(uint32_t(slots[1]));
    EXPECT_EQ(archive_error_text(uint32_t(slots[1])), nullptr);
    extract(slots[1], "n", &ok);
    EXPECT_FALSE(ok);
    close_archive(uint32_t(slots[1]));  // twice: nothing happens
    EXPECT_EQ(extract(slots[2], "n"), "2");
}

// An archive in memory reads as the same file does; its bytes stay the
// caller's (closing neither frees nor unmaps them).
TEST_F(Archive, MemoryArchivesReadLikeFiles)
{
    // One stored and one deflated entry, to cover both ways of getting data out of the caller's
    // memory.
    std::string bytes = make_zip({stored("a", "alpha"), deflated("b", "bravo")}).bytes;
    // Page-aligned, so that a wrong unmap would take it away.
    const std::align_val_t page{4096};
    // Memory from the aligned operator new must go back through the aligned operator delete, with
    // the same alignment.
    uint8_t* memory = static_cast<uint8_t*>(::operator new(bytes.size(), page));
    memcpy(memory, bytes.data(), bytes.size());

    int32_t slot = open_archive_memory(memory, uint32_t(bytes.size()), "in memory");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(extract(slot, "a"), "alpha");
    EXPECT_EQ(extract(slot, "b"), "bravo");
    extract(slot, "c");
    EXPECT_STREQ(archive_error_text(uint32_t(slot)), not_found("c", "in memory").c_str());
    close_archive(uint32_t(slot));
    EXPECT_EQ(archive_error_text(uint32_t(slot)), nullptr);
    memory[0] = 'P';  // still the caller's
    ::operator delete(memory, page);

    // 22 bytes is the size of an end record, so the length is acceptable and the null pointer is
    // the reason for refusal. The next two calls likewise have one bad argument each: a size of 3,
    // then a null name.
    EXPECT_EQ(open_archive_memory(nullptr, 22, "null"), -1);
    EXPECT_EQ(open_archive_memory(reinterpret_cast<const uint8_t*>(bytes.data()), 3, "short"), -1);
    EXPECT_EQ(open_archive_memory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                  uint32_t(bytes.size()), nullptr),
              -1);
}

// `size` zero bytes at the best ratio Deflate has: a literal, then 258-byte
// copies at distance 1 whose two codes take one bit each (1032 output bytes
// per input byte), then literals and the end of the block.
std::string zero_bomb(uint32_t size)
{
    // The order in which a dynamic block stores the lengths of its code-length code.
    const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> pre_lengths(19, 0), literal_lengths(286, 0);
    // Three symbols suffice: 18 for runs of zeros, and lengths 1 and 2. With 1, 2 and 2 bits the
    // code is complete: 1/2 + 1/4 + 1/4 = 1. The literal code below has the same shape.
    pre_lengths[18] = 1, pre_lengths[1] = 2, pre_lengths[2] = 2;
    literal_lengths[0] = 2, literal_lengths[256] = 2, literal_lengths[285] = 1;
    const Code pre(pre_lengths), literals(literal_lengths);
    BitWriter w;
    w.put(1, 1);   // final
    w.put(2, 2);   // dynamic
    w.put(29, 5);  // 286 literal/length codes
    w.put(0, 5);   // 1 distance code
    w.put(15, 4);  // 19 code-length codes
    for (uint8_t s : order) w.put(pre.lengths[s], 3);
    auto zero_run = [&](uint32_t n) {  // 11 to 138 zero lengths
        pre.put(w, 18);
        w.put(n - 11, 7);
    };
    // Lengths: 0 -> 2, 1-255 -> 0, 256 -> 2, 257-284 -> 0, 285 -> 1; distance 0 -> 1.
    pre.put(w, 2);
    // 138 is the longest run symbol 18 can give, so the 255 zeros for symbols 1-255 take two: 138
    // + 117.
    zero_run(138);
    zero_run(117);
    pre.put(w, 2);
    zero_run(28);
    pre.put(w, 1);
    pre.put(w, 1);
    // The first copy needs a byte to repeat, so one literal comes first. `size` must therefore be
    // at least 1.
    literals.put(w, 0);
    // For 1 MiB: 1048575 / 258 = 4064 copies, which with the first literal make 1048513 bytes; the
    // loop below adds the other 63 as literals.
    const uint32_t copies = (size - 1) / 258;
    w.bit += 2 * copies;  // both codes of a copy are a single 0 bit
    // Adds the skipped bits as zero bytes, rounded up so that the last byte is the one holding the
    // current bit. BitWriter::put relies on that when it goes on in the middle of a byte.
    w.bytes.resize((w.bit + 7) / 8);
    for (uint32_t n = 1 + copies * 258; n < size; n++) literals.put(w, 0);
    literals.put(w, 256);
    return std::string(w.bytes.begin(), w.bytes.end());
}

#ifndef _WIN32
// A high-water mark for the process: it never falls, so the difference of two readings shows how
// far a step pushed the peak up. The unit is kilobytes on Linux.
long peak_resident_kb()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
#endif

// A small archive declaring a huge entry cannot make the reader allocate and
// decode it: above 1 GiB the entry is damaged, refused at once.
TEST_F(Archive, EntriesAbove1GiBAreRefusedBeforeAllocating)
{
    // One byte above the limit, so the test also pins where it lies.
    const uint32_t small = 1u << 20, huge = (1u << 30) + 1;
    Entry control = {"small", zero_bomb(small), small, 8, 0, 20, crc_of(std::string(small, '\0'))};
    // The CRC-32 is left at 0. A reader that decoded the entry first would report a damaged entry;
    // the expected message is the one given without decoding.
    Entry bomb = {"bomb", zero_bomb(huge), huge, 8};
    int32_t slot = open(make_zip({control, bomb}).bytes);
    ASSERT_GE(slot, 0);
    // The same stream, shorter, is valid: only the size refuses the bomb.
    EXPECT_EQ(extract(slot, "small"), std::string(small, '\0'));

#ifndef _WIN32
    // Read after the control entry was extracted, so that its memory is not charged to the bomb.
    const long before = peak_resident_kb();
#endif
    const auto start = std::chrono::steady_clock::now();
    int32_t ok = 1;
    extract(slot, "bomb", &ok);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(ok);
    EXPECT_STREQ(archive_error_text(uint32_t(slot)), damaged("bomb", path("test.zip")).c_str());
    // The bounds are loose for a slow machine, yet well below what a 1 GiB buffer filled by
    // decoding would need.
    EXPECT_LT(seconds, 1.0);
#ifndef _WIN32
    EXPECT_LT(peak_resident_kb() - before, 64 * 1024) << "kB more at the peak";
#endif
}

// load_file falls back on the archive when the root's directory lacks a file.
TEST_F(Archive, LoadFileFindsEntriesInDataZip)
{
    ASSERT_TRUE(std::filesystem::create_directory(path("data")));
    write_file(path("data/both.txt"), "from the directory");
    // The archive sits beside the directory with the same name plus ".zip". "both.txt" is in both
    // with different contents, so the bytes show which one was used.
    write_file(path("data.zip"), make_zip({deflated("font.fnt", "font bytes"),
                                           stored("both.txt", "from the archive")})
                                     .bytes);
    // The search root is given as a relative path, so the working directory must be the temporary
    // one. It belongs to the whole process and is put back at the end, before TearDown removes the
    // directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ASSERT_EQ(add_search_root("data"), 0);

    uint32_t size = 0;
    void* font = load_file("font.fnt", &size);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(font), size), "font bytes");
    // The newest buffer record tells how the bytes were obtained: extracted here, read from a
    // plain file for "both.txt" below.
    EXPECT_EQ(file_buffers[file_buffer_count - 1].kind, BUFFER_EXTRACTED);

    void* both = load_file("both.txt", &size);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(both), size), "from the directory");
    EXPECT_EQ(file_buffers[file_buffer_count - 1].kind, BUFFER_READ);

    EXPECT_EQ(load_file("missing", &size), nullptr);
    EXPECT_EQ(size, 0u);
    std::filesystem::current_path(previous);
}

}  // namespace
