// os.h - what the program needs from the operating system besides the
// window: file mapping, directories, the path separator, memory hints.
//
// One implementation file per system with the same functions: os_posix.cpp
// (Linux and other POSIX systems) and os_win32.cpp.  No SDL and no OpenGL
// here, so the modules built on it (file I/O, the terrain build, the
// refinement) also build and run their tests without a window system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The separator of the directory paths the program forms.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// Maps `length` bytes of the open file `descriptor` from `offset`, with the
// argument order and flag values of POSIX mmap: protection 1 read, 2 write
// (write needs read); sharing 1 shared, 2 private (copy-on-write).  Null
// without the read bit, for a zero length, an unknown sharing value with
// write, or when the system refuses.
void* map_file(void* address_hint, uint32_t length, int32_t protection, int32_t sharing,
               int32_t descriptor, uint32_t offset);
// Releases a view from map_file (POSIX needs the mapped length).
void unmap_file(void* view, uint32_t length);
// Maps a whole regular file read-only and private: the view, and its size
// in *size_out; null when the file is missing, unreadable, not a regular
// file, empty, or larger than max_size bytes.  Never waits: a FIFO (or a
// device) at `path` is refused at once, not opened for reading.  The
// descriptor is closed before it returns; the view keeps the file mapped.
// A view is no copy: a file truncated or rewritten in place while mapped
// changes under it, and a page past its new end ends the process (SIGBUS).
void* map_whole_file(const char* path, uint64_t max_size, uint32_t* size_out);
// Reads a whole regular file into a block of its own (malloc; the caller
// frees it), so that nothing done to the file later reaches it: the block,
// and its size in *size_out; null for what map_whole_file refuses, and when
// the file ends before the size it had when opened (cut short meanwhile) or
// an interrupt has arrived (interrupt_received) while it was read.
void* read_whole_file(const char* path, uint64_t max_size, uint32_t* size_out);
// Creates `path` as a new regular file and opens it for writing (binary):
// never over anything already at `path`, and never through a symbolic link
// (O_CREAT | O_EXCL | O_NOFOLLOW).  While it is open, the file counts as in
// use for remove_if_unused.  Null when it cannot be made, with errno EEXIST
// when something is already there.
FILE* create_new_file(const char* path);
// Removes a regular file or a symbolic link at `path` unless it is in use (a
// file that create_new_file made and that is still open, in any process):
// 1 removed, 0 not (in use, or a directory, FIFO, device, or nothing there).
int32_t remove_if_unused(const char* path);
// Calls visit(name, context) for every entry of `directory` but "." and
// "..", in no set order; -1 when the directory cannot be read.
int32_t list_directory(const char* directory, void (*visit)(const char* name, void* context),
                       void* context);
// Opens a regular file as a binary stream: for reading (write 0) an existing
// one, for writing (write 1) created or truncated.  Null when the file cannot
// be opened or something else is at `path` (a directory, FIFO, device); that
// is found out without waiting on a FIFO, and a device or FIFO is never
// truncated or written.
FILE* open_regular_file(const char* path, int32_t write);
// Points standard output at `path`, a regular file created or truncated,
// line buffered (every whole line is in the file at once and survives a
// kill), and never waits: a FIFO with a reader, or a device, gets the output
// without ever blocking the program (what a full pipe cannot take is
// dropped, a reader that leaves is no error); a FIFO without a reader, or a
// path that cannot be opened, sends it nowhere.
void redirect_output(const char* path);
// Standard output takes bytes as they are (Windows would turn "\n" into
// "\r\n"); nothing elsewhere.
void binary_output();

// Interrupts: SIGINT, SIGTERM and, where the system has it, SIGHUP; one
// that was ignored when the process started (nohup) stays ignored.
// catch_interrupts has the first interrupt recorded (interrupt_received)
// and then passed to `handler` (in signal context: it may only set flags
// and call arm_exit_watchdog); a second one removes the temporary file (see
// below) and ends the process at once, as the signal's default action does.
// release_interrupts gives the caught ones back their default action.
void catch_interrupts(void (*handler)(int32_t signal_number));
void release_interrupts();
// The first interrupt caught (its signal number), 0 while none has come.
// The long loops (the terrain build and its save, the import, a read) look
// at it to give up and let the orderly end come soon.
int32_t interrupt_received();
// Unless the process has ended within `milliseconds`, it ends then with
// `status` (_exit: no clean-ups but the temporary file's removal; the last
// resort after an interrupt).  Safe in a signal handler.  Where the system
// offers no timer signal, nothing.
void arm_exit_watchdog(uint32_t milliseconds, int32_t status);
// The temporary file that an end without clean-ups (the watchdog, a second
// interrupt) removes: `path` (copied), or none for null.  A file being
// written is marked while it is, so that no such end leaves it behind.
void mark_temporary_file(const char* path);

// 1 when `path` names an existing directory (an empty one too), else 0; a
// null, empty or over-long (above 253 characters) path is 0.
int32_t directory_exists(const char* path);
// Creates the directory `path`: 0 when made, -1 otherwise (an existing one
// included; callers that only need it to exist ignore the result).
int32_t make_directory(const char* path);

// What is at `path`, following links: FILE_ABSENT (nothing, or it cannot be
// looked at), FILE_REGULAR, or FILE_OTHER (a directory, FIFO, device, ...).
enum { FILE_ABSENT = 0, FILE_REGULAR = 1, FILE_OTHER = 2 };
int32_t file_kind(const char* path);
// 1 when `a` and `b` name one existing file, through other paths, links or
// hard links too (the same device and file number); 0 otherwise, a missing
// file included.
int32_t same_file(const char* a, const char* b);
// What tells one version of a file from another without reading it: the
// file itself (volume and number), its size, and the times of its last
// write and of its last change (any write, and any setting of the times,
// moves the change time, which no one sets by hand).  Times in nanoseconds
// of the system's calendar clock, `taken` the moment the stamp was read: a
// file changed shortly before can change again within the same tick of the
// file system's clock, unseen.
struct FileStamp {
    uint64_t volume, file, size, written, changed, taken;
};
// 0 with *stamp filled for an existing file; -1 otherwise.
int32_t file_stamp(const char* path, FileStamp* stamp);
// Renames `from` to `to`, replacing a file already there in one step: a
// reader sees the old file or the new one, never a mix, and a view of the
// old file that is still mapped keeps its contents.  0 on success, -1
// otherwise (`from` is left as it was).
int32_t replace_file(const char* from, const char* to);
// The calling process's identifier (unique among running processes).
uint32_t process_id();
// 1 when a process with identifier `id` is running (the calling one
// included), else 0.
int32_t process_running(uint32_t id);

// Asks the system to back the 2 MB-aligned interior of a large, still
// untouched block with huge pages: fewer page faults while it is filled and
// fewer TLB misses in scattered writes.  A hint only; nothing else changes.
void advise_huge_pages(void* block, size_t bytes);

// Keeps every shared library loaded so far mapped until the process ends.
// SDL and Mesa unload the GL driver at exit; the driver's own small leaks
// would then be reported against unknown modules that no leak suppression
// can name.  Harmless otherwise (nothing is unloaded before exit anyway).
void keep_libraries_loaded();

// A stream on a copy of the standard output as it is now, for output meant
// for whoever started the program after stdout itself has been sent to a
// file; null when there is none.  Opened for writing, closed at exit.
FILE* duplicate_standard_output();
