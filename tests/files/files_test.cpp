// Search roots and file buffers: lookup order, name limits, mapping, the
// buffer table and the clean-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/archive.h"
#include "fileio/files.h"
#include "platform/os.h"
#include "tests/support/temp_dir.h"

namespace {

// A namespace-scope counter, because the hook that raises it is a lambda without captures. The one
// test that reads it sets it back to zero first.
int texture_table_frees = 0;

// The code under test keeps its state in globals (search_roots, file_buffers, file_hooks), so the
// fixture empties them on both sides of each test and gives each test its own temporary directory.
// Tests may therefore leave buffers and roots behind, and may expect the table to start at zero
// entries.
class FilesTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // Runs before the hook is cleared, so a hook left by an earlier test may still be called
        // here; that changes nothing but the counter.
        file_cleanup();
        file_hooks.cleanup_texture_table = nullptr;
        dir = make_temp_dir("files_test");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        file_cleanup();
        archive_cleanup();  // Windows removes no file that is still mapped
        // One test swaps in an allocator that always fails. Restoring it here as well covers an
        // ASSERT that leaves that test early, which would otherwise stop later tests from growing
        // their tables.
        file_hooks.table_realloc = realloc;
        EXPECT_TRUE(remove_temp_dir(dir));
    }
    // Reports failure with EXPECT because gtest's ASSERT macros need a void function. The test
    // carries on with the path even if the directory was not made.
    std::string make_dir(const std::string& name) const
    {
        std::string path = dir + "/" + name;
        EXPECT_TRUE(new_directory(path)) << path;
        return path;
    }
    // Creates one level only, and the parent must exist. The error_code overload turns a failure
    // into false instead of an exception; a directory that is already there gives false too.
    static bool new_directory(const std::string& path)
    {
        std::error_code error;
        return std::filesystem::create_directory(path, error);
    }
    // Replaces the content of an existing file in place. A failed ASSERT here leaves this helper
    // only, not the test that called it.
    static void write(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }
    // The length is passed in, so a buffer needs no terminating zero and may hold zero bytes.
    static std::string text(const void* data, uint32_t size)
    {
        return std::string((const char*)data, size);
    }

    // Loads name and checks its bytes and the table entry recorded for it;
    // a null expected means a miss.  Returns the buffer, null on a miss.
    static void* expect_load(const char* name, const char* expected, int32_t kind)
    {
        // A value no test file has as its length, so the zero expected on a miss must have been
        // stored by load_file.
        uint32_t size = 99;
        void* data = load_file(name, &size);
        if (!expected) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            return nullptr;
        }
        EXPECT_NE(data, nullptr);
        if (!data) return nullptr;
        EXPECT_EQ(text(data, size), expected);
        // A successful load appends its entry, so the newest one is at count - 1. A miss returns
        // before this point, which is why callers can pass any kind along with a null expected.
        const FileBuffer& entry = file_buffers[file_buffer_count - 1];
        EXPECT_EQ(entry.kind, kind);
        EXPECT_EQ(entry.data, data);
        EXPECT_EQ(entry.size, size);
        return data;
    }
};

// Whether `path` is mapped into this process.
#ifdef _WIN32
// Some view's file name ends with the path past its drive: the system names
// the volume in its own way.
bool is_mapped(const std::string& path)
{
    // Mapped names use backslashes and long components, so slashes are converted and short 8.3
    // names expanded before comparing. The expansion needs the file to exist.
    std::wstring wide = std::filesystem::path(path).make_preferred().wstring();
    wchar_t full[1024];
    DWORD length = GetLongPathNameW(wide.c_str(), full, 1024);
    // Zero means the call failed, and a value of 1024 or more means the buffer was too small. At
    // least three characters are needed for a drive, a colon and something after them.
    if (length < 3 || length >= 1024) return false;
    const wchar_t* tail = full + 2;  // past "C:"
    const size_t tail_length = length - 2;
    MEMORY_BASIC_INFORMATION region;
    // Walks the address space region by region from address zero. VirtualQuery returns 0 past the
    // last user address, which ends the loop.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = (const char*)region.BaseAddress + region.RegionSize) {
        if (region.Type != MEM_MAPPED) continue;
        wchar_t name[1024];
        // The name comes back in device form, such as \Device\HarddiskVolume3\tmp\file for
        // C:\tmp\file, so only the tail \tmp\file is compared, ignoring case. On failure n is 0,
        // which is shorter than any tail.
        DWORD n = GetMappedFileNameW(GetCurrentProcess(), region.BaseAddress, name, 1024);
        if (n >= tail_length && _wcsicmp(name + n - tail_length, tail) == 0) return true;
    }
    return false;
}
#else
// Each line of /proc/self/maps ends with the path of the mapped file, if there is one, so
// comparing line ends is enough. The path must be absolute and spelled as the kernel prints it. If
// the list cannot be opened, the answer is false.
bool is_mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}
#endif

// A stored (uncompressed) Zip archive of the given entries.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The CRC-32 that Zip uses, one bit at a time. 0u - (crc & 1) is all ones when the low bit is
    // set and zero otherwise, so the polynomial is mixed in without a branch. Empty data gives 0.
    auto crc32 = [](const std::string& data) {
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : data) {
            crc ^= c;
            for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return ~crc;
    };
    // Zip numbers are stored low byte first. u32(0x04034b50) becomes u16(0x4b50) and then
    // u16(0x0403), giving the bytes 50 4B 03 04, which is "PK\3\4". The value given to u16 must be
    // below 65536.
    auto u16 = [](std::string& out, uint32_t v) { out += (char)(v & 255), out += (char)(v >> 8); };
    auto u32 = [&](std::string& out, uint32_t v) { u16(out, v & 0xFFFF), u16(out, v >> 16); };
    std::string zip, directory;
    // Each entry goes into two strings at once: its local header, name and data into zip, and its
    // central record into directory, which is appended after the last entry.
    for (const auto& [name, data] : entries) {
        // The offset is taken before anything is appended, so it points at this entry's local
        // header. The central record stores it as its last number.
        const uint32_t offset = (uint32_t)zip.size(), crc = crc32(data);
        u32(zip, 0x04034b50), u16(zip, 20), u16(zip, 0), u16(zip, 0), u32(zip, 0);
        // The packed and unpacked sizes are the same number because the data is stored as it is.
        u32(zip, crc), u32(zip, (uint32_t)data.size()), u32(zip, (uint32_t)data.size());
        u16(zip, (uint32_t)name.size()), u16(zip, 0);
        zip += name + data;
        // The fixed part is 46 bytes before the name, with the method at byte 10; the local header
        // has 30 bytes before its name. ArchiveProblemsAreSaid patches archives by these
        // distances.
        u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 0);
        u16(directory, 0), u32(directory, 0), u32(directory, crc);
        u32(directory, (uint32_t)data.size()), u32(directory, (uint32_t)data.size());
        u16(directory, (uint32_t)name.size()), u16(directory, 0), u16(directory, 0);
        u16(directory, 0), u16(directory, 0), u32(directory, 0), u32(directory, offset);
        directory += name;
    }
    // Must be read before the directory is appended. For the single entry "entry" holding "zipped"
    // it is 30 + 5 + 6 = 41; the directory takes 46 + 5 = 51 bytes, so the end record starts at
    // 92.
    const uint32_t directory_offset = (uint32_t)zip.size();
    zip += directory;
    u32(zip, 0x06054b50), u16(zip, 0), u16(zip, 0), u16(zip, (uint32_t)entries.size());
    u16(zip, (uint32_t)entries.size()), u32(zip, (uint32_t)directory.size());
    u32(zip, directory_offset), u16(zip, 0);
    return zip;
}

TEST_F(FilesTest, NoRootFindsNothing)
{
    // Starts nonzero to show that a miss writes the size. The second call shows that the size
    // pointer may be null.
    uint32_t size = 1234;
    EXPECT_EQ(load_file("anything", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(load_file("anything", nullptr), nullptr);
}

TEST_F(FilesTest, AddSearchRoot)
{
    std::string only_dir = make_dir("data");
    write(dir + "/plain", "not a directory");
    const struct {
        std::string root;
        int32_t result;
    } cases[] = {
        {only_dir, 0},           // directory without archive
        {dir + "/missing", -1},  // neither
        {dir + "/plain", -1},    // a file is no directory
        {"", -1},                // no directory, no ".zip"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        // The list head is saved for each case: a success must put one new root in front of it,
        // and a failure must leave it as it was.
        SearchRoot* before = search_roots;
        EXPECT_EQ(add_search_root(c.root.c_str()), c.result);
        if (c.result == 0) {
            // Fatal, because the checks below read through search_roots.
            ASSERT_NE(search_roots, before);
            EXPECT_EQ(search_roots->next, before);
            EXPECT_EQ(search_roots->archive, -1);
            EXPECT_STREQ(search_roots->name, c.root.c_str());
        } else {
            EXPECT_EQ(search_roots, before);
        }
    }
    EXPECT_EQ(add_search_root(nullptr), -1);
}

TEST_F(FilesTest, RootNameLimit)
{
    // An existing directory whose name (with ".zip") does not fit is refused
    // whole, never cut to a shorter name.
    std::string base = dir + "/";
    // 251 characters plus ".zip" make 255, the longest name accepted; 252 make 256. The
    // subtraction is unsigned, so the temporary path has to stay shorter than these limits.
    std::string fits = base + std::string(251 - base.size(), 'a');
    std::string too_long = base + std::string(252 - base.size(), 'b');
    ASSERT_TRUE(new_directory(fits));
    ASSERT_TRUE(new_directory(too_long));
    EXPECT_EQ(add_search_root(fits.c_str()), 0);
    EXPECT_EQ(add_search_root(too_long.c_str()), -1);
    // The refused root came second, so the head must still be the first one.
    EXPECT_STREQ(search_roots->name, fits.c_str());
}

TEST_F(FilesTest, ComposedPathLimit)
{
    // root + separator + name: 255 characters fit, 256 do not.
    std::string root = make_dir(std::string(200 - dir.size() - 1, 'r'));
    ASSERT_EQ(root.size(), 200u);
    ASSERT_EQ(add_search_root(root.c_str()), 0);
    std::string fits(54, 'f'), too_long(55, 'g');
    write(root + "/" + fits, "fits");
    // This file really exists, so the miss below can come only from the length of the composed
    // path.
    write(root + "/" + too_long, "too long");
    uint32_t size = 0;
    void* data = load_file(fits.c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(text(data, size), "fits");
    EXPECT_EQ(load_file(too_long.c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(FilesTest, NewestRootFirstAndAPrivateCopy)
{
    std::string older = make_dir("older"), newer = make_dir("newer");
    write(older + "/both", "from older");
    write(newer + "/both", "from newer!");
    write(older + "/only_older", "old only");
    // An empty file and a directory in the newer root must not hide the usable file of the same
    // name in the older one.
    write(newer + "/empty", "");
    write(older + "/empty", "older not empty");
    ASSERT_TRUE(new_directory(newer + "/a_dir"));
    write(older + "/a_dir", "older file");
    ASSERT_EQ(add_search_root(older.c_str()), 0);
    // Added last, so this root is searched first.
    ASSERT_EQ(add_search_root(newer.c_str()), 0);
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"both", "from newer!"},      {"only_older", "old only"},
        {"empty", "older not empty"},  // an empty file is never returned
        {"a_dir", "older file"},       // nor a directory
        {"absent", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_load(c.name, c.expected, BUFFER_READ);
    }
    // The buffer is a copy of its own: the file cut short and rewritten in
    // place changes nothing in it (a view would end the process, SIGBUS).
    uint32_t size = 0;
    void* data = load_file("both", &size);
    ASSERT_NE(data, nullptr);
    // load_file must leave no view of the file behind once it has returned.
    EXPECT_FALSE(is_mapped(newer + "/both"));
    std::filesystem::resize_file(newer + "/both", 0);
    {
        // Adding ios::in opens the existing file for update without truncating or replacing it, so
        // the write lands in the very file that was loaded.
        std::ofstream rewritten(newer + "/both", std::ios::binary | std::ios::in);
        rewritten << "X";
    }
    EXPECT_EQ(text(data, size), "from newer!");
    release_buffer(data);
}

TEST_F(FilesTest, ReleaseEachBufferOnce)
{
    std::string root = make_dir("data");
    write(root + "/file", "contents");
    ASSERT_EQ(add_search_root(root.c_str()), 0);
    const std::string path = root + "/file";

    release_buffer(nullptr);
    int local = 0;
    release_buffer(&local);  // not ours: ignored

    void* read = load_file("file", nullptr);
    ASSERT_NE(read, nullptr);
    // The index is kept because releasing clears the entry without removing it, so the count
    // cannot show that the release happened.
    const uint32_t entry = file_buffer_count - 1;
    EXPECT_EQ(file_buffers[entry].kind, BUFFER_READ);
    release_buffer(read);
    EXPECT_EQ(file_buffers[entry].data, nullptr);
    EXPECT_EQ(file_buffer_count, entry + 1);  // the entry stays

    void* heap = alloc_buffer(64);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(file_buffers[file_buffer_count - 1].kind, BUFFER_ALLOCATED);
    EXPECT_EQ(file_buffers[file_buffer_count - 1].size, 64u);
    release_buffer(heap);
    release_buffer(heap);  // a second release frees nothing (ASan would tell)
    EXPECT_EQ(file_buffers[file_buffer_count - 1].data, nullptr);
}

TEST_F(FilesTest, TableGrowsByTenZeroFilled)
{
    void* buffers[11];
    for (int i = 0; i < 10; i++) {
        buffers[i] = alloc_buffer(8);
        ASSERT_NE(buffers[i], nullptr);
    }
    // Ten allocations fill the first block exactly; the eleventh is the one that forces growth.
    EXPECT_EQ(file_buffer_capacity, 10u);
    buffers[10] = alloc_buffer(8);
    ASSERT_NE(buffers[10], nullptr);
    EXPECT_EQ(file_buffer_count, 11u);
    EXPECT_EQ(file_buffer_capacity, 20u);
    // Growth may move the table, so the earlier entries are read again through file_buffers.
    for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(file_buffers[i].data, buffers[i]);
    // realloc leaves added memory undefined, so entries 11 to 19 are zero only if the growth step
    // clears them.
    for (uint32_t i = 11; i < 20; i++) {
        EXPECT_EQ(file_buffers[i].kind, 0);
        EXPECT_EQ(file_buffers[i].data, nullptr);
        EXPECT_EQ(file_buffers[i].size, 0u);
    }
}

TEST_F(FilesTest, TableThatCannotGrowLosesNothing)
{
    std::string root = make_dir("data");
    write(root + "/file", "contents");
    ASSERT_EQ(add_search_root(root.c_str()), 0);
    // Fills the table to its capacity of 10, so the next buffer of either sort has to grow it.
    for (int i = 0; i < 10; i++) ASSERT_NE(alloc_buffer(8), nullptr);
    file_hooks.table_realloc = [](void*, size_t) -> void* { return nullptr; };

    EXPECT_EQ(alloc_buffer(8), nullptr);  // the block is freed (LSan would tell)
    uint32_t size = 5;
    EXPECT_EQ(load_file("file", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(is_mapped(root + "/file"));  // the view is unmapped again
    EXPECT_EQ(file_buffer_count, 10u);
    EXPECT_EQ(file_buffer_capacity, 10u);

    file_hooks.table_realloc = realloc;
    // The same load now succeeds, which shows that the failed attempts left the table and the
    // search root usable.
    EXPECT_NE(load_file("file", nullptr), nullptr);
    EXPECT_EQ(file_buffer_capacity, 20u);
}

TEST_F(FilesTest, CleanupReleasesWhatIsStillHeld)
{
    std::string root = make_dir("data");
    write(root + "/kept", "kept");
    write(root + "/released", "released");
    ASSERT_EQ(add_search_root(root.c_str()), 0);
    // Two loaded and two allocated buffers, one of each released beforehand, so the clean-up meets
    // both live and cleared entries of both kinds.
    void* kept = load_file("kept", nullptr);
    void* released = load_file("released", nullptr);
    void* heap_kept = alloc_buffer(100);
    void* heap_released = alloc_buffer(100);
    ASSERT_TRUE(kept && released && heap_kept && heap_released);
    release_buffer(released);
    release_buffer(heap_released);
    texture_table_frees = 0;
    file_hooks.cleanup_texture_table = [] { texture_table_frees++; };

    file_cleanup();  // ASan reports a second free of heap_released
    EXPECT_FALSE(is_mapped(root + "/kept"));
    EXPECT_EQ(search_roots, nullptr);
    EXPECT_EQ(file_buffers, nullptr);
    EXPECT_EQ(file_buffer_count, 0u);
    EXPECT_EQ(texture_table_frees, 1);
    uint32_t size = 7;
    EXPECT_EQ(load_file("kept", &size), nullptr);  // no roots any more
}

TEST_F(FilesTest, DirectoryExists)
{
    write(dir + "/file", "x");
    const struct {
        std::string path;
        int32_t expected;
    } cases[] = {
        {dir, 1},
        {"/", 1},
        {"", 0},
        {dir + "/file", 0},
        {dir + "/missing", 0},
        {std::string(300, '/'), 0},  // too long for the search pattern
    };
    for (const auto& c : cases) EXPECT_EQ(directory_exists(c.path.c_str()), c.expected) << c.path;
    EXPECT_EQ(directory_exists(nullptr), 0);
}

// One file under other names (a path through "..", a hard link) is the
// same file; a copy with the same bytes, a missing file and a directory
// beside a file are not.
TEST_F(FilesTest, SameFileThroughOtherPaths)
{
    // "sub" has to exist for the path through "sub/.." to resolve.
    make_dir("sub");
    write(dir + "/file", "bytes");
    write(dir + "/copy", "bytes");
    std::error_code error;
    std::filesystem::create_hard_link(dir + "/file", dir + "/link", error);
    // Some file systems have no hard links; the link check is then skipped instead of failing.
    const bool linked = !error;
    const struct {
        std::string a, b;
        int32_t expected;
    } cases[] = {
        {dir + "/file", dir + "/file", 1},       {dir + "/file", dir + "/sub/../file", 1},
        {dir + "/file", dir + "/copy", 0},       {dir + "/file", dir + "/missing", 0},
        {dir + "/missing", dir + "/missing", 0}, {dir + "/file", dir + "/sub", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(same_file(c.a.c_str(), c.b.c_str()), c.expected) << c.b;
    if (linked) {
        EXPECT_EQ(same_file((dir + "/file").c_str(), (dir + "/link").c_str()), 1);
    }
    EXPECT_EQ(same_file(nullptr, (dir + "/file").c_str()), 0);
}

// A file's stamp: the same file and size until it is written again, which
// moves its times; another file is another file; the stamp is read after
// the last write.
TEST_F(FilesTest, FileStampTellsVersionsApart)
{
    write(dir + "/file", "12345");
    // Same bytes and size as the first file, so only the file's identity can tell the two apart.
    write(dir + "/other", "12345");
    FileStamp first = {}, again = {}, other = {}, later = {};
    ASSERT_EQ(file_stamp((dir + "/file").c_str(), &first), 0);
    ASSERT_EQ(file_stamp((dir + "/file").c_str(), &again), 0);
    ASSERT_EQ(file_stamp((dir + "/other").c_str(), &other), 0);
    EXPECT_EQ(first.size, 5u);
    EXPECT_GE(first.taken, first.written);
    EXPECT_EQ(again.file, first.file);
    EXPECT_EQ(again.written, first.written);
    EXPECT_EQ(again.changed, first.changed);
    EXPECT_EQ(other.volume, first.volume);
    EXPECT_NE(other.file, first.file);
    // File times move in steps. Without the pause the rewrite could fall in the same step, and the
    // strict comparisons below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Rewritten in place at the same length, so identity and size stay equal and only the times
    // show the change.
    write(dir + "/file", "54321");
    ASSERT_EQ(file_stamp((dir + "/file").c_str(), &later), 0);
    EXPECT_EQ(later.file, first.file);
    EXPECT_EQ(later.size, 5u);
    EXPECT_GT(later.written, first.written);
    EXPECT_GT(later.changed, first.changed);
    EXPECT_EQ(file_stamp((dir + "/missing").c_str(), &later), -1);
    EXPECT_EQ(file_stamp(nullptr, &later), -1);
}

TEST_F(FilesTest, MapFileFlags)
{
    const std::string path = dir + "/mapped";
    write(path, "0123456789");
    // Opened for writing as well, since a shared writable view needs a descriptor that allows it.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // In protection, bit 1 is read and bit 2 is write; sharing 1 is shared and 2 is private. A
    // writable view needs exactly one of the two, so 3/0 and 3/3 are refused, while read-only 1/7
    // still maps.
    const struct {
        int32_t protection, sharing;
        bool maps;
    } cases[] = {
        {0, 2, false}, {2, 1, false},                // no read bit
        {1, 1, true},  {1, 2, true},  {1, 7, true},  // read only: sharing not examined
        {3, 1, true},  {3, 2, true},  {3, 0, false}, {3, 3, false},
    };
    for (const auto& c : cases) {
        void* view = map_file(nullptr, 10, c.protection, c.sharing, fd, 0);
        EXPECT_EQ(view != nullptr, c.maps) << c.protection << "/" << c.sharing;
        if (view) {
            EXPECT_EQ(memcmp(view, "0123", 4), 0);
            unmap_file(view, 10);
        }
    }
    EXPECT_EQ(map_file(nullptr, 0, 1, 2, fd, 0), nullptr);  // empty view refused
    EXPECT_EQ(map_file(nullptr, 10, 1, 2, -1, 0), nullptr);

    // Private writable views are copy-on-write; shared ones reach the file.
    char* copy = (char*)map_file(nullptr, 10, 3, 2, fd, 0);
    ASSERT_NE(copy, nullptr);
    copy[0] = 'X';
    unmap_file(copy, 10);
    char* shared = (char*)map_file(nullptr, 10, 3, 1, fd, 0);
    ASSERT_NE(shared, nullptr);
    // Still '0', so the 'X' written to the private view did not reach the file.
    EXPECT_EQ(shared[0], '0');
    shared[1] = 'Y';
    unmap_file(shared, 10);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream back;
    back << in.rdbuf();
    EXPECT_EQ(back.str(), "0Y23456789");
}

TEST_F(FilesTest, MapFileFromAnOffset)
{
    // 64 KiB: the granularity of view offsets on Windows, a page multiple.
    const std::string path = dir + "/offset";
    // The file is 65546 bytes long, and the view covers just its last ten. An offset that was
    // ignored would show a's instead.
    write(path, std::string(65536, 'a') + "0123456789");
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char* view = (char*)map_file(nullptr, 10, 1, 2, fd, 65536);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 10), "0123456789");
    unmap_file(view, 10);
    close(fd);
}

TEST_F(FilesTest, DirectoryBeforeArchiveNewestRootFirst)
{
    std::string older = make_dir("old"), newer = make_dir("new");
    // "two" shows that a newer archive beats an older directory, "three" that a directory beats
    // the archive of its own root, and "four" that the search gets as far as the last place.
    write(older + ".zip", make_zip({{"one", "old zip one"},
                                    {"two", "old zip two"},
                                    {"three", "old zip three"},
                                    {"four", "old zip four"}}));
    write(newer + ".zip",
          make_zip({{"one", "new zip one"}, {"two", "new zip two"}, {"five", "new zip five"}}));
    write(older + "/one", "old dir one");
    write(older + "/two", "old dir two");
    write(older + "/three", "old dir three");
    write(newer + "/one", "new dir one");
    write(newer + "/five", "");  // empty: the archive of the same root answers
    ASSERT_EQ(add_search_root(older.c_str()), 0);
    ASSERT_GE(search_roots->archive, 0);
    ASSERT_EQ(add_search_root(newer.c_str()), 0);
    ASSERT_GE(search_roots->archive, 0);
    const struct {
        const char* name;
        const char* expected;
        int32_t kind;
    } cases[] = {
        {"one", "new dir one", BUFFER_READ},        {"two", "new zip two", BUFFER_EXTRACTED},
        {"three", "old dir three", BUFFER_READ},    {"four", "old zip four", BUFFER_EXTRACTED},
        {"five", "new zip five", BUFFER_EXTRACTED}, {"six", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* data = expect_load(c.name, c.expected, c.kind);
        if (!data) continue;
        // The reference stays valid across the release, because releasing does not grow or move
        // the table.
        const FileBuffer& entry = file_buffers[file_buffer_count - 1];
        release_buffer(data);  // extracted copies are freed (LSan would tell)
        EXPECT_EQ(entry.data, nullptr);
    }
}

TEST_F(FilesTest, RootWithOnlyAnArchive)
{
    // The directory itself is not created, so the root is accepted on the strength of its archive
    // alone.
    const std::string root = dir + "/zonly";
    write(root + ".zip", make_zip({{"entry", "zipped"}}));
    ASSERT_EQ(add_search_root(root.c_str()), 0);
    EXPECT_GE(search_roots->archive, 0);
    uint32_t size = 0;
    void* data = load_file("entry", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(text(data, size), "zipped");
    EXPECT_EQ(load_file("other", &size), nullptr);
    // A damaged archive does not count: the root needs its directory then.
    write(dir + "/broken.zip", "PK not really");
    EXPECT_EQ(add_search_root((dir + "/broken").c_str()), -1);
}

// What an archive cannot give is said on standard error, in the archive's
// own words, one line each; an entry it does not hold is not a problem, and
// neither is a root without an archive file.
TEST_F(FilesTest, ArchiveProblemsAreSaid)
{
    std::string zip = make_zip({{"good", "fine"}, {"odd", "x"}, {"cut", "y"}});
    // "odd" takes a method no reader here has (12); "cut" loses its local
    // header's signature.
    for (size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 1))
        if (zip.compare(at + 46, 3, "odd") == 0) zip[at + 10] = 12;
    for (size_t at = zip.find("PK\3\4"); at != std::string::npos; at = zip.find("PK\3\4", at + 1))
        if (zip.compare(at + 30, 3, "cut") == 0) zip[at] = 'X';
    const std::string root = make_dir("data");
    write(root + ".zip", zip);
    ASSERT_EQ(add_search_root(root.c_str()), 0);
    const uint32_t slot = (uint32_t)search_roots->archive;
    for (const char* name : {"good", "absent", "odd", "cut"}) {
        SCOPED_TRACE(name);
        // Captured around the load alone, so anything printed while the root was added is not
        // counted.
        testing::internal::CaptureStderr();
        uint32_t size = 0;
        void* data = load_file(name, &size);
        const std::string said = testing::internal::GetCapturedStderr();
        const bool problem = std::strcmp(name, "odd") == 0 || std::strcmp(name, "cut") == 0;
        EXPECT_EQ(data != nullptr, std::strcmp(name, "good") == 0);
        // The text is asked for after the load, when it describes the failure that has just
        // happened.
        EXPECT_EQ(said, problem ? std::string(archive_error_text(slot)) + "\n" : "");
        // data is null for three of the four names, which release_buffer accepts.
        release_buffer(data);
    }

    make_dir("other");
    write(dir + "/other.zip", "PK not really");
    testing::internal::CaptureStderr();
    // With a directory present the damaged archive does not refuse the root: adding it succeeds
    // and the problem is only printed.
    EXPECT_EQ(add_search_root((dir + "/other").c_str()), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    // A position of 0 means the message starts the output. The path between the two checked pieces
    // is left open.
    EXPECT_EQ(said.find("Problem opening \""), 0u) << said;
    EXPECT_NE(said.find("\": not a Zip archive\n"), std::string::npos) << said;
    testing::internal::CaptureStderr();
    EXPECT_EQ(add_search_root(make_dir("plain").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
