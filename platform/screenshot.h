// screenshot.h - the frame as a PNG file in the working directory.
//
// save_screenshot() reads the drawable back (the back buffer, before the
// swap that shows it) and writes it to the first of flythrough-0001.png ...
// flythrough-9999.png that does not exist yet.  The file is created
// exclusively, so an existing one is never overwritten, not even one made
// between the search and the open.  Main thread, context current.
//
// The steps below it are separate for tests: write_png() encodes 8-bit RGB
// rows given bottom row first (as glReadPixels returns them) with libpng;
// create_numbered_file() makes the next free PREFIX-NNNN.SUFFIX;
// write_numbered_png() does both and says why when it fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// 0 when written, -1 when libpng failed (a write error included).  The file
// stays open for the caller to close.
int32_t write_png(FILE* file, int32_t width, int32_t height, const uint8_t* rgb_bottom_up);
// The new file, opened for binary writing, its name in `name`; null when
// every number is taken (errno EEXIST), the name does not fit or the
// directory refuses (errno says why).
FILE* create_numbered_file(const char* prefix, const char* suffix, char* name, size_t name_size);
// The image as the next free PREFIX-NNNN.png: 0 with its name in `name`; -1
// with the reason in `why` (one line) when nothing could be written (no file
// is left behind then).
int32_t write_numbered_png(const char* prefix, int32_t width, int32_t height,
                           const uint8_t* rgb_bottom_up, char* name, size_t name_size, char* why,
                           size_t why_size);
// The drawable through write_numbered_png as flythrough-NNNN.png.
int32_t save_screenshot(int32_t width, int32_t height, char* name, size_t name_size, char* why,
                        size_t why_size);
