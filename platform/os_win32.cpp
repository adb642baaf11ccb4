// os_win32.cpp - the operating-system layer on Windows.  See os.h for the
// contract; os_posix.cpp has the same functions.
#include "platform/os.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void* map_file(void* address_hint, uint32_t length, int32_t protection, int32_t sharing,
               int32_t descriptor, uint32_t offset)
{
    if (!(protection & 1)) return nullptr;
    bool write = (protection & 2) != 0;
    if (write && sharing != 1 && sharing != 2) return nullptr;
    if (length == 0) return nullptr;
    DWORD page = write ? PAGE_READWRITE : PAGE_READONLY;
    DWORD access = !write ? FILE_MAP_READ : sharing == 1 ? FILE_MAP_WRITE : FILE_MAP_COPY;
    // The C library's invalid-parameter handler would end the process on a
    // negative descriptor.
    if (descriptor < 0) return nullptr;
    HANDLE handle = (HANDLE)_get_osfhandle(descriptor);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // The mapping must reach the end of the view, not just hold its length.
    const uint64_t end = (uint64_t)offset + length;
    HANDLE mapping =
        CreateFileMappingA(handle, nullptr, page, (DWORD)(end >> 32), (DWORD)end, nullptr);
    if (!mapping) return nullptr;
    void* view = MapViewOfFileEx(mapping, access, 0, offset, length, address_hint);
    CloseHandle(mapping);  // the view keeps the file mapped
    return view;
}

void unmap_file(void* view, uint32_t)
{
    if (view) UnmapViewOfFile(view);
}

void* map_whole_file(const char* path, uint64_t max_size, uint32_t* size_out)
{
    *size_out = 0;
    if (!path) return nullptr;
    int descriptor = _open(path, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) return nullptr;
    struct _stat64 info;
    void* view = nullptr;
    if (_fstat64(descriptor, &info) == 0 && (info.st_mode & _S_IFREG) && info.st_size > 0 &&
        (uint64_t)info.st_size <= max_size && (uint64_t)info.st_size <= UINT32_MAX) {
        view = map_file(nullptr, (uint32_t)info.st_size, 1, 2, descriptor, 0);
        if (view) *size_out = (uint32_t)info.st_size;
    }
    _close(descriptor);
    return view;
}

void* read_whole_file(const char* path, uint64_t max_size, uint32_t* size_out)
{
    *size_out = 0;
    if (!path) return nullptr;
    int descriptor = _open(path, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) return nullptr;
    struct _stat64 info;
    uint8_t* block = nullptr;
    if (GetFileType((HANDLE)_get_osfhandle(descriptor)) == FILE_TYPE_DISK &&
        _fstat64(descriptor, &info) == 0 && (info.st_mode & _S_IFREG) && info.st_size > 0 &&
        (uint64_t)info.st_size <= max_size && (uint64_t)info.st_size <= UINT32_MAX)
        block = (uint8_t*)malloc((size_t)info.st_size);
    const size_t size = block ? (size_t)info.st_size : 0;
    // In pieces, so that an interrupt is seen while a large file comes in.
    const size_t piece = (size_t)16 << 20;
    size_t done = 0;
    while (block && done < size) {
        const unsigned want = (unsigned)(size - done < piece ? size - done : piece);
        const int got = _read(descriptor, block + done, want);
        if (got <= 0 || interrupt_received()) {
            free(block);  // cut short, unreadable, or no longer wanted
            block = nullptr;
            break;
        }
        done += (size_t)got;
    }
    _close(descriptor);
    if (block) *size_out = (uint32_t)size;
    return block;
}

FILE* create_new_file(const char* path)
{
    if (!path) return nullptr;
    // CREATE_NEW takes nothing that exists, a link included.  No delete
    // sharing: while it is open the file cannot be removed, which is what
    // remove_if_unused relies on.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The reason as open() gives it: a taken name (EEXIST), which
        // callers skip, apart from the others, which they report.
        switch (GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED: errno = EACCES; break;
        default: errno = EIO; break;
        }
        return nullptr;
    }
    const int descriptor = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
        return nullptr;
    }
    FILE* file = _fdopen(descriptor, "wb");
    if (!file) {
        _close(descriptor);
        DeleteFileA(path);
    }
    return file;
}

int32_t remove_if_unused(const char* path)
{
    if (!path) return 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    // Refused while a writer has it open (create_new_file shares no delete).
    return DeleteFileA(path) ? 1 : 0;
}

int32_t list_directory(const char* directory, void (*visit)(const char* name, void* context),
                       void* context)
{
    if (!directory || strlen(directory) > 253) return -1;
    char pattern[260];
    snprintf(pattern, sizeof pattern, "%s\\*", directory);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    do {
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
        visit(found.cFileName, context);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return 0;
}

FILE* open_regular_file(const char* path, int32_t write)
{
    if (!path) return nullptr;
    // Without _O_TRUNC: a device name (CON, NUL, COM1) or a pipe opens that
    // device, and only a disk file is taken, truncated, read or written.
    int descriptor = write ? _open(path, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE)
                           : _open(path, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) return nullptr;
    FILE* file = nullptr;
    if (GetFileType((HANDLE)_get_osfhandle(descriptor)) == FILE_TYPE_DISK &&
        (!write || _chsize_s(descriptor, 0) == 0))
        file = _fdopen(descriptor, write ? "wb" : "rb");
    if (!file) _close(descriptor);
    return file;
}

void redirect_output(const char* path)
{
    // The Windows file system has no FIFOs to wait on.  Its runtime buffers
    // a "line buffered" stream fully, so the stream is unbuffered instead:
    // every line is in the file as soon as it is printed.
    if (path && freopen(path, "w", stdout)) setvbuf(stdout, nullptr, _IONBF, 0);
}

int32_t directory_exists(const char* path)
{
    if (!path || !*path || strlen(path) > 253) return 0;
    // Any directory matches "path/*", an empty one too (it holds "." and "..").
    // A path that ends in a separator (a root: "/", "C:\\") takes no other:
    // "//*" would name a network share.
    const char last = path[strlen(path) - 1];
    const bool separated = last == '/' || last == '\\';
    char pattern[256];
    snprintf(pattern, sizeof pattern, "%s%s", path, separated ? "*" : "/*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

int32_t make_directory(const char* path) { return path && _mkdir(path) == 0 ? 0 : -1; }

int32_t file_kind(const char* path)
{
    struct _stat64 info;
    if (!path || _stat64(path, &info) != 0) return FILE_ABSENT;
    return (info.st_mode & _S_IFREG) ? FILE_REGULAR : FILE_OTHER;
}

// The volume's serial number, the file's index, size and times (and, when
// `basic` is given, its change time), or false when the file cannot be
// opened for its attributes (a directory opens too).
static bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info,
                          FILE_BASIC_INFO* basic = nullptr)
{
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(handle, info) != 0;
    if (known && basic)
        known = GetFileInformationByHandleEx(handle, FileBasicInfo, basic, sizeof *basic) != 0;
    CloseHandle(handle);
    return known;
}

int32_t file_stamp(const char* path, FileStamp* stamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!path || !file_identity(path, &info, &basic)) return -1;
    const auto join = [](DWORD high, DWORD low) { return (uint64_t)high << 32 | low; };
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // FILETIME counts 100 ns steps.
    *stamp = FileStamp{
        info.dwVolumeSerialNumber,
        join(info.nFileIndexHigh, info.nFileIndexLow),
        join(info.nFileSizeHigh, info.nFileSizeLow),
        100 * join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
        100 * (uint64_t)basic.ChangeTime.QuadPart,
        100 * join(now.dwHighDateTime, now.dwLowDateTime)};
    return 0;
}

int32_t same_file(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!a || !b || !file_identity(a, &first) || !file_identity(b, &second)) return 0;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                   first.nFileIndexHigh == second.nFileIndexHigh &&
                   first.nFileIndexLow == second.nFileIndexLow
               ? 1
               : 0;
}

int32_t replace_file(const char* from, const char* to)
{
    // Refused while another process has the old file mapped: it then stays.
    return from && to && MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

uint32_t process_id() { return (uint32_t)GetCurrentProcessId(); }

int32_t process_running(uint32_t id)
{
    if (id == 0) return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? 1 : 0;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running ? 1 : 0;
}

void binary_output() { _setmode(_fileno(stdout), _O_BINARY); }

// --- interrupts ------------------------------------------------------------------

// Windows has no SIGHUP; Ctrl-C and the console's close reach SIGINT and
// SIGTERM through the C runtime, which gives a signal back its default
// action before it calls the handler: a second one ends the process.
static const int interrupt_signals[] = {SIGINT, SIGTERM};
static bool caught_signals[2];
// The runtime calls handlers on a thread of its own.
static std::atomic<int32_t> received_interrupt{0};
static void (*interrupt_handler)(int32_t) = nullptr;

static void on_interrupt_signal(int signal_number)
{
    int32_t none = 0;
    received_interrupt.compare_exchange_strong(none, signal_number);
    if (interrupt_handler) interrupt_handler(signal_number);
}

void catch_interrupts(void (*handler)(int32_t signal_number))
{
    interrupt_handler = handler;
    for (int i = 0; i < 2; i++) {
        const auto previous = std::signal(interrupt_signals[i], on_interrupt_signal);
        // Ignored by whoever started the program: left so.
        if (previous == SIG_IGN && !caught_signals[i]) {
            std::signal(interrupt_signals[i], SIG_IGN);
            continue;
        }
        caught_signals[i] = true;
    }
}

void release_interrupts()
{
    for (int i = 0; i < 2; i++)
        if (caught_signals[i]) std::signal(interrupt_signals[i], SIG_DFL);
}

int32_t interrupt_received() { return received_interrupt.load(std::memory_order_relaxed); }

// No timer signal: the orderly end is the only one.
void arm_exit_watchdog(uint32_t, int32_t) {}

// Nothing ends the process without its clean-ups but what no handler sees;
// a file left so is removed at the next start.
void mark_temporary_file(const char*) {}

FILE* duplicate_standard_output()
{
    const int copy = _dup(_fileno(stdout));
    if (copy < 0) return nullptr;
    FILE* stream = _fdopen(copy, "w");
    if (!stream) _close(copy);
    return stream;
}

void advise_huge_pages(void*, size_t) {}

void keep_libraries_loaded() {}
