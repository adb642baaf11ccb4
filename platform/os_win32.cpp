// os_win32.cpp - the operating-system layer on Windows.  See os.h for the
// contract; os_posix.cpp has the same functions.
#include "platform/os.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <csignal>
#include <initializer_list>
#include <cstdio>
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

void binary_output() { _setmode(_fileno(stdout), _O_BINARY); }

static void (*interrupt_handler)(int32_t) = nullptr;
static void on_interrupt_signal(int signal_number) { interrupt_handler(signal_number); }

// Windows has no SIGHUP; Ctrl-C and the console's close reach SIGINT and
// SIGTERM through the C runtime.
void catch_interrupts(void (*handler)(int32_t signal_number))
{
    interrupt_handler = handler;
    for (int signal_number : {SIGINT, SIGTERM}) std::signal(signal_number, on_interrupt_signal);
}

void release_interrupts()
{
    for (int signal_number : {SIGINT, SIGTERM}) std::signal(signal_number, SIG_DFL);
}

// No timer signal: the orderly end is the only one.
void arm_exit_watchdog(uint32_t, int32_t) {}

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
