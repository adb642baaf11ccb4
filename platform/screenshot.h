// screenshot.h - the frame as a PNG file in the working directory.
//
// save_screenshot() reads the drawable back (the back buffer, before the
// swap that shows it) and writes it to the first of flythrough-0001.png ...
// flythrough-9999.png that does not exist yet.  The file is created
// exclusively, so an existing one is never overwritten, not even one made
// between the search and the open.  Main thread, context current.
//
// The two steps below it are separate for tests: write_png() encodes 8-bit
// RGB rows given bottom row first (as glReadPixels returns them) with
// libpng; create_numbered_file() makes the next free PREFIX-NNNN.SUFFIX.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// 0 when written, -1 when libpng failed (a write error included).  The file
// stays open for the caller to close.
int32_t write_png(FILE* file, int32_t width, int32_t height, const uint8_t* rgb_bottom_up);
// The new file, opened for binary writing, its name in `name`; null when
// every number is taken or the directory refuses.
FILE* create_numbered_file(const char* prefix, const char* suffix, char* name, size_t name_size);
// 0 with the file's name in `name`; -1 when nothing could be written (no
// file is left behind then).
int32_t save_screenshot(int32_t width, int32_t height, char* name, size_t name_size);
