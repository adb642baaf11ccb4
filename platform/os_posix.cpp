// os_posix.cpp - the operating-system layer on Linux and other POSIX systems.
// See os.h for the contract; os_win32.cpp has the same functions.
#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef __linux__
#include <dlfcn.h>
#include <link.h>
#endif

void* map_file(void* address_hint, uint32_t length, int32_t protection, int32_t sharing,
               int32_t descriptor, uint32_t offset)
{
    if (!(protection & 1)) return nullptr;
    bool write = (protection & 2) != 0;
    if (write && sharing != 1 && sharing != 2) return nullptr;
    if (length == 0) return nullptr;
    int prot = write ? PROT_READ | PROT_WRITE : PROT_READ;
    int flags = write && sharing == 1 ? MAP_SHARED : MAP_PRIVATE;
    void* view = mmap(address_hint, length, prot, flags, descriptor, (off_t)offset);
    return view == MAP_FAILED ? nullptr : view;
}

void unmap_file(void* view, uint32_t length)
{
    if (view) munmap(view, length);
}

void* map_whole_file(const char* path, uint64_t max_size, uint32_t* size_out)
{
    *size_out = 0;
    if (!path) return nullptr;
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info;
    void* view = nullptr;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        (uint64_t)info.st_size <= max_size && (uint64_t)info.st_size <= UINT32_MAX) {
        view = map_file(nullptr, (uint32_t)info.st_size, 1, 2, descriptor, 0);
        if (view) *size_out = (uint32_t)info.st_size;
    }
    close(descriptor);
    return view;
}

void* read_whole_file(const char* path, uint64_t max_size, uint32_t* size_out)
{
    *size_out = 0;
    if (!path) return nullptr;
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info;
    uint8_t* block = nullptr;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        (uint64_t)info.st_size <= max_size && (uint64_t)info.st_size <= UINT32_MAX)
        block = (uint8_t*)malloc((size_t)info.st_size);
    const size_t size = block ? (size_t)info.st_size : 0;
    // In pieces, so that an interrupt is seen while a large file comes in.
    const size_t piece = (size_t)16 << 20;
    size_t done = 0;
    while (block && done < size) {
        const size_t want = size - done < piece ? size - done : piece;
        const ssize_t got = read(descriptor, block + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || interrupt_received()) {
            free(block);  // cut short, unreadable, or no longer wanted
            block = nullptr;
            break;
        }
        done += (size_t)got;
    }
    close(descriptor);
    if (block) *size_out = (uint32_t)size;
    return block;
}

FILE* create_new_file(const char* path)
{
    if (!path) return nullptr;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    // The lock is what remove_if_unused looks for; it ends with the
    // descriptor, however the process ends.
    flock(descriptor, LOCK_EX | LOCK_NB);
    FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        close(descriptor);
        unlink(path);
    }
    return file;
}

int32_t remove_if_unused(const char* path)
{
    struct stat info;
    if (!path || lstat(path, &info) != 0) return 0;
    if (S_ISLNK(info.st_mode)) return unlink(path) == 0 ? 1 : 0;
    if (!S_ISREG(info.st_mode)) return 0;
    const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return 0;
    int32_t removed = 0;
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) removed = unlink(path) == 0 ? 1 : 0;
    close(descriptor);
    return removed;
}

int32_t list_directory(const char* directory, void (*visit)(const char* name, void* context),
                       void* context)
{
    DIR* listing = directory ? opendir(directory) : nullptr;
    if (!listing) return -1;
    while (const dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        visit(entry->d_name, context);
    }
    closedir(listing);
    return 0;
}

FILE* open_regular_file(const char* path, int32_t write)
{
    if (!path) return nullptr;
    // Non-blocking and without O_TRUNC: nothing waits for the other end of a
    // FIFO, and nothing but a regular file is truncated.
    int descriptor = write ? open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666)
                           : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info;
    FILE* file = nullptr;
    // (O_NONBLOCK changes nothing for a regular file.)
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        (!write || ftruncate(descriptor, 0) == 0))
        file = fdopen(descriptor, write ? "wb" : "rb");
    if (!file) close(descriptor);
    return file;
}

void redirect_output(const char* path)
{
    // Opening a FIFO for writing without O_NONBLOCK waits for a reader;
    // with it, the open fails at once when there is none.
    int descriptor = path ? open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666) : -1;
    struct stat info;
    bool usable = descriptor >= 0 && fstat(descriptor, &info) == 0;
    // (O_NONBLOCK changes nothing for a regular file.)
    if (usable && S_ISREG(info.st_mode)) {
        usable = ftruncate(descriptor, 0) == 0;
    } else if (usable) {
        // A FIFO or a device stays non-blocking; a pipe's reader may leave,
        // and the writes then fail instead of ending the program.
        signal(SIGPIPE, SIG_IGN);
    }
    if (!usable) {
        if (descriptor >= 0) close(descriptor);
        descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    fflush(stdout);
    if (descriptor >= 0 && descriptor != STDOUT_FILENO) {
        dup2(descriptor, STDOUT_FILENO);
        close(descriptor);
    }
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

int32_t directory_exists(const char* path)
{
    // The same limit as the search pattern ("path/*") the Windows side forms.
    if (!path || !*path || strlen(path) > 253) return 0;
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int32_t make_directory(const char* path) { return path && mkdir(path, 0777) == 0 ? 0 : -1; }

int32_t file_kind(const char* path)
{
    struct stat info;
    if (!path || stat(path, &info) != 0) return FILE_ABSENT;
    return S_ISREG(info.st_mode) ? FILE_REGULAR : FILE_OTHER;
}

int32_t same_file(const char* a, const char* b)
{
    struct stat first, second;
    if (!a || !b || stat(a, &first) != 0 || stat(b, &second) != 0) return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino ? 1 : 0;
}

int32_t file_stamp(const char* path, FileStamp* stamp)
{
    struct stat info;
    if (!path || stat(path, &info) != 0) return -1;
    const auto ns = [](const timespec& t) {
        return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
    };
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    *stamp = FileStamp{(uint64_t)info.st_dev, (uint64_t)info.st_ino, (uint64_t)info.st_size,
                       ns(info.st_mtim),      ns(info.st_ctim),      ns(now)};
    return 0;
}

int32_t replace_file(const char* from, const char* to)
{
    return from && to && rename(from, to) == 0 ? 0 : -1;
}

uint32_t process_id() { return (uint32_t)getpid(); }

int32_t process_running(uint32_t id)
{
    if (id == 0 || id > (uint32_t)INT32_MAX) return 0;
    // Signal 0 only asks; EPERM: there is one, of another user.
    return kill((pid_t)id, 0) == 0 || errno == EPERM ? 1 : 0;
}

void binary_output() {}

// --- interrupts ------------------------------------------------------------------

static const int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};
static bool caught_signals[3];  // ours to release
// Lock-free atomics: safe in a handler, which may run on any thread.
static std::atomic<int32_t> received_interrupt{0};
static void (*interrupt_handler)(int32_t) = nullptr;

// The temporary file: the path, complete while temporary_marked is set.
static char temporary_path[512];
static std::atomic<bool> temporary_marked{false};

static void remove_marked_temporary()
{
    if (temporary_marked.load(std::memory_order_acquire)) unlink(temporary_path);
}

void mark_temporary_file(const char* path)
{
    temporary_marked.store(false, std::memory_order_release);
    if (!path || strlen(path) >= sizeof temporary_path) return;
    memcpy(temporary_path, path, strlen(path) + 1);
    temporary_marked.store(true, std::memory_order_release);
}

static void set_action(int signal_number, void (*action)(int))
{
    struct sigaction request = {};
    request.sa_handler = action;
    sigemptyset(&request.sa_mask);
    request.sa_flags = SA_RESTART;
    sigaction(signal_number, &request, nullptr);
}

static void on_interrupt_signal(int signal_number)
{
    int32_t none = 0;
    if (!received_interrupt.compare_exchange_strong(none, signal_number)) {
        // The second one: no waiting for the orderly end.
        remove_marked_temporary();
        set_action(signal_number, SIG_DFL);
        raise(signal_number);  // delivered as this handler returns
        return;
    }
    if (interrupt_handler) interrupt_handler(signal_number);
}

void catch_interrupts(void (*handler)(int32_t signal_number))
{
    interrupt_handler = handler;
    for (int i = 0; i < 3; i++) {
        struct sigaction current = {};
        sigaction(interrupt_signals[i], nullptr, &current);
        // Ignored by whoever started the program (nohup, a shell's
        // background job): left so.
        if (current.sa_handler == SIG_IGN && !caught_signals[i]) continue;
        caught_signals[i] = true;
        set_action(interrupt_signals[i], on_interrupt_signal);
    }
}

void release_interrupts()
{
    for (int i = 0; i < 3; i++)
        if (caught_signals[i]) set_action(interrupt_signals[i], SIG_DFL);
}

int32_t interrupt_received() { return received_interrupt.load(std::memory_order_relaxed); }

static volatile std::sig_atomic_t watchdog_status = 0;
static void on_watchdog(int)
{
    remove_marked_temporary();
    _exit(watchdog_status);
}

void arm_exit_watchdog(uint32_t milliseconds, int32_t status)
{
    watchdog_status = status;
    set_action(SIGALRM, on_watchdog);
    // setitimer is a plain system call, safe in a signal handler.
    itimerval timer = {};
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (suseconds_t)(milliseconds % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

FILE* duplicate_standard_output()
{
    const int copy = dup(STDOUT_FILENO);
    if (copy < 0) return nullptr;
    FILE* stream = fdopen(copy, "w");
    if (!stream) close(copy);
    return stream;
}

void advise_huge_pages(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = (uintptr_t)2 << 20;
    uintptr_t begin = ((uintptr_t)block + huge - 1) & ~(huge - 1);
    uintptr_t end = ((uintptr_t)block + bytes) & ~(huge - 1);
    if (block && end > begin) madvise((void*)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

#ifdef __linux__
static int keep_library(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0])
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
void keep_libraries_loaded() { dl_iterate_phdr(keep_library, nullptr); }
#else
void keep_libraries_loaded() {}
#endif
