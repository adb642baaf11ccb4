// platform.h - window, display mode, OpenGL context, clock, threads.
//
// SDL2 underneath.  The decisions (which display mode, whether an extension
// name is offered) are pure functions so that tests cover them without a
// window.
#pragma once
#include <cstdint>

struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
    int32_t fields;  // 0: as enumerated; 0x1C0000: the three fields replaced
};

// Mode to apply for a request, given the current mode.
DisplayMode choose_display_mode(DisplayMode current, int32_t width, int32_t height,
                                int32_t color_bits, int32_t fullscreen);
// Whole-word search of a space-separated extension list.
int32_t extension_in_list(const char* extensions, const char* name);

void platform_init();
void platform_shutdown();
int32_t set_video_mode(int32_t width, int32_t height, int32_t color_bits, int32_t fullscreen);
int32_t swap_buffers();
uint32_t clock_ms();
int32_t has_extension(const char* name);

struct PlatformThread;
PlatformThread* start_thread(int32_t (*routine)(int32_t));
int32_t join_thread(PlatformThread* thread);

// Extension entry points, null when the driver does not offer them.  Users
// ask has_extension() first.  The _ptr suffix keeps them apart from the
// functions of the same names that libGL exports.
using PFN_VertexArrayRangeNV = void (*)(int32_t size, const void* pointer);
using PFN_AllocateMemoryNV = void* (*)(int32_t size, float read_frequency,
                                       float write_frequency, float priority);
using PFN_FreeMemoryNV = void (*)(void* pointer);
using PFN_GenFencesNV = void (*)(int32_t n, uint32_t* fences);
using PFN_DeleteFencesNV = void (*)(int32_t n, const uint32_t* fences);
using PFN_SetFenceNV = void (*)(uint32_t fence, uint32_t condition);
using PFN_TestFenceNV = uint8_t (*)(uint32_t fence);
using PFN_SwapIntervalEXT = int (*)(int interval);
extern PFN_VertexArrayRangeNV glVertexArrayRangeNV_ptr;
extern PFN_AllocateMemoryNV wglAllocateMemoryNV_ptr;
extern PFN_FreeMemoryNV wglFreeMemoryNV_ptr;
extern PFN_GenFencesNV glGenFencesNV_ptr;
extern PFN_DeleteFencesNV glDeleteFencesNV_ptr;
extern PFN_SetFenceNV glSetFenceNV_ptr;
extern PFN_TestFenceNV glTestFenceNV_ptr;
extern PFN_SwapIntervalEXT wglSwapIntervalEXT_ptr;
