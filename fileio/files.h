// files.h - search roots and file buffers.
//
// A search root "data" stands for the directory data/ and the archive
// data.zip.  load_file() looks a bare name up in every root, newest root
// first, directory before archive; a directory file is read into a heap
// block of its own (a private copy: the terrain cache is read for the whole
// flight, and a mapped file cut short or rewritten in place meanwhile would
// end the program with SIGBUS), an archive entry is extracted into one.  Every buffer handed out
// (mapped, extracted or from alloc_buffer) is tracked and released exactly
// once: by release_buffer() or by the exit clean-up.
//
// Problems of an archive are said on stderr, one line each: a file at the
// archive's name that is no archive (add_search_root), an entry that is
// there but cannot be extracted (load_file: the archive's message); an entry
// an archive does not hold is not a problem.
//
// Buffers from load_file are read-only and carry no terminator; buffers from
// alloc_buffer start zero-filled.  The directory test and the file mapping
// underneath (directory_exists, read_whole_file) are the operating-system
// layer's, platform/os.h.
#pragma once
#include <cstddef>
#include <cstdint>

// BUFFER_MAPPED: a mapped view (load_file hands out none now); BUFFER_READ:
// a directory file's copy.
enum { BUFFER_MAPPED = 0, BUFFER_EXTRACTED = 1, BUFFER_ALLOCATED = 2, BUFFER_READ = 3 };

struct FileBuffer {
    int32_t kind;
    void* data;  // null once released
    uint32_t size;
};

struct SearchRoot {
    int32_t archive;  // archive slot, -1 without one
    char name[256];
    SearchRoot* next;  // the root added before this one
};

extern SearchRoot* search_roots;
extern FileBuffer* file_buffers;
extern uint32_t file_buffer_count;
extern uint32_t file_buffer_capacity;

int32_t add_search_root(const char* root);
void* load_file(const char* file_name, uint32_t* size_out);
void* alloc_buffer(uint32_t size);
void release_buffer(const void* buffer);
void file_cleanup();

// The file layer's call upward and its test seam.
struct FileHooks {
    // Set by the texture loader the first time it allocates its table;
    // file_cleanup() calls it after every buffer is released.  May be null.
    void (*cleanup_texture_table)();
    // The reallocation the buffer table grows with (realloc); tests replace
    // it to see that a buffer is not lost when the table cannot grow.
    void* (*table_realloc)(void*, size_t);
};
extern FileHooks file_hooks;
