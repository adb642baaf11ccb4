// platform.cpp - window, display mode, OpenGL context, clock, threads (SDL2).
#include "platform/platform.h"

#include <SDL.h>
#include "platform/gl.h"
#include "platform/os.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

PFN_VertexArrayRangeNV glVertexArrayRangeNV_ptr;
PFN_AllocateMemoryNV wglAllocateMemoryNV_ptr;
PFN_FreeMemoryNV wglFreeMemoryNV_ptr;
PFN_GenFencesNV glGenFencesNV_ptr;
PFN_DeleteFencesNV glDeleteFencesNV_ptr;
PFN_SetFenceNV glSetFenceNV_ptr;
PFN_TestFenceNV glTestFenceNV_ptr;
PFN_SwapIntervalEXT wglSwapIntervalEXT_ptr;

static SDL_Window* main_window;
static SDL_GLContext gl_context;
static DisplayMode display_mode;
static int32_t fullscreen_mode;
// The display beside the window, context and mode.
static struct {
    int32_t color_bits;  // the colour bits the window was made for
    int32_t active;      // last activation state acted upon
    ScreenPlan plan;     // the last set_video_mode's outcome
} window_state;
const char* window_title = nullptr;

// Clock: both are taken at load time as well, so that the clock works (and
// starts near 0) even for code that never calls platform_init.
static float clock_factor = (float)(1000.0 / (double)SDL_GetPerformanceFrequency());
static uint64_t clock_origin = SDL_GetPerformanceCounter();

constexpr int32_t MODE_FIELDS_CHANGED = 0x1C0000;

DisplayMode choose_display_mode(DisplayMode current, int32_t width, int32_t height,
                                int32_t color_bits, int32_t fullscreen)
{
    bool change = color_bits != current.bits_per_pixel || width > current.width ||
                  height > current.height ||
                  (fullscreen && (width != current.width || height != current.height));
    if (!change) return current;
    return DisplayMode{width, height, color_bits, MODE_FIELDS_CHANGED};
}

ScreenPlan plan_screen(DisplayMode current, const DisplayMode* offered, int32_t offered_count,
                       int32_t usable_width, int32_t usable_height, int32_t width, int32_t height,
                       int32_t color_bits, int32_t fullscreen)
{
    if (fullscreen) {
        const DisplayMode mode = choose_display_mode(current, width, height, color_bits, 1);
        // The current size is always to be had, whatever the list says.
        bool offered_size = width == current.width && height == current.height;
        for (int32_t i = 0; i < offered_count && !offered_size; i++)
            offered_size = offered[i].width == width && offered[i].height == height;
        if (offered_size) return ScreenPlan{1, 0, mode, width, height};
    }
    // A window larger than the display would be cut off, its centre and its
    // lower-left corner (the frame rate) off screen.
    if (usable_width > 0 && width > usable_width) width = usable_width;
    if (usable_height > 0 && height > usable_height) height = usable_height;
    return ScreenPlan{0, fullscreen ? 1 : 0, current, width, height};
}

int32_t extension_in_list(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name || std::strchr(name, ' ')) return 0;
    size_t length = std::strlen(name);
    const char* start = extensions;
    for (;;) {
        const char* found = std::strstr(start, name);
        if (!found) return 0;
        const char* end = found + length;
        if ((found == extensions || found[-1] == ' ') && (*end == ' ' || *end == 0)) return 1;
        start = end;
    }
}

uint32_t clock_ms_from_count(uint64_t count, float factor)
{
    // The count enters exactly; the product is rounded once to single
    // precision, as on the main thread once processor identification has
    // set single precision.
    float product = (float)((double)count * (double)factor);
    return (uint32_t)(uint64_t)(int64_t)std::nearbyint(product);
}

uint32_t clock_ms()
{
    return clock_ms_from_count(SDL_GetPerformanceCounter() - clock_origin, clock_factor);
}

// --- window and context -------------------------------------------------------

static void set_surface_attributes(int32_t color_bits, int32_t depth_bits)
{
    int red = 0, green = 0, blue = 0;
    if (color_bits == 16) {
        red = 5, green = 6, blue = 5;
    } else if (color_bits == 15) {
        red = green = blue = 5;
    } else if (color_bits >= 24) {
        red = green = blue = 8;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

int32_t depth_buffer_bits = 0;

// On X11 the visual is fixed when the window is made, so a different colour
// request needs a new window.  A depth buffer only when asked for (the shaded
// views); a display without such a visual gets a window without one.
static void create_window(int32_t color_bits)
{
    if (main_window) SDL_DestroyWindow(main_window);
    for (int32_t depth_bits : {depth_buffer_bits, 0}) {
        set_surface_attributes(color_bits, depth_bits);
        main_window = SDL_CreateWindow(
            "SDL", 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        if (main_window) break;
    }
    window_state.color_bits = color_bits;
}

static void on_interrupt(int32_t signal_number)
{
    // The OS layer has recorded it (interrupt_received), and ends the
    // process at once on a second one.  If the orderly end (at the next
    // tick, or when a long step of the terrain build gives up) has not come
    // within 0.8 s - start-up blocked, a tick that does not return - the
    // process ends then with the same status, so that every state ends
    // within a second.
    arm_exit_watchdog(800, 128 + signal_number);
}

int32_t pending_interrupt() { return interrupt_received(); }

// SDL falls back on its offscreen or dummy drivers ("evdev" is a dummy one
// too) when no display answers, and the program would run unseen for ever:
// those count only when the user chose them (SDL_VIDEODRIVER).
static bool driver_chosen()
{
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    return chosen && *chosen;
}

static bool fallback_driver(const char* name)
{
    return !name || std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
           std::strcmp(name, "evdev") == 0;
}

// Unless one was chosen, SDL is offered every driver but the fallbacks, so
// that it finds none (and loads no GL driver for nothing) without a display.
// Lists of drivers came with SDL 2.0.22.
static void leave_out_fallback_drivers()
{
    SDL_version linked;
    SDL_GetVersion(&linked);
    if (driver_chosen() ||
        SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) < SDL_VERSIONNUM(2, 0, 22))
        return;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char* name = SDL_GetVideoDriver(i);
        if (fallback_driver(name)) continue;
        drivers += drivers.empty() ? name : std::string(",") + name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// No display: SDL found no driver but a fallback that was not chosen.  Says
// why on standard error.
static bool display_missing()
{
    if (driver_chosen() || !fallback_driver(SDL_GetCurrentVideoDriver())) return false;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        std::fprintf(stderr, "flythrough: no display (DISPLAY is not set)\n");
    else
        std::fprintf(stderr, "flythrough: no display (cannot open display %s)\n", display);
    return true;
}

void platform_init()
{
    redirect_output("stdout.txt");
    // SDL would turn these signals into quit events, which the program does
    // not act on, so Ctrl-C would be swallowed.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catch_interrupts(on_interrupt);
    clock_factor = (float)(1000.0 / (double)SDL_GetPerformanceFrequency());
    clock_origin = SDL_GetPerformanceCounter();
    leave_out_fallback_drivers();
    SDL_Init(SDL_INIT_VIDEO);
    SDL_StopTextInput();  // key events only, no character events
    create_window(16);
}

static uint32_t sdl_pixel_format(int32_t bits)
{
    switch (bits) {
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_RGB24;
    default: return SDL_PIXELFORMAT_RGB888;
    }
}

static void apply_display_mode()
{
    if (!main_window) return;
    if (!fullscreen_mode) {
        // SDL changes the display mode only for full-screen windows; a
        // windowed request keeps the desktop mode.
        SDL_SetWindowFullscreen(main_window, 0);
        return;
    }
    if (display_mode.fields == 0) {
        SDL_SetWindowFullscreen(main_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_DisplayMode mode = {};
    mode.format = sdl_pixel_format(display_mode.bits_per_pixel);
    mode.w = display_mode.width;
    mode.h = display_mode.height;
    SDL_SetWindowDisplayMode(main_window, &mode);
    SDL_SetWindowFullscreen(main_window, SDL_WINDOW_FULLSCREEN);
}

static void restore_desktop_mode()
{
    if (main_window) SDL_SetWindowFullscreen(main_window, 0);
}

template <typename T>
static void fetch(T& pointer, const char* name)
{
    pointer = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

void* gl_entry_point(const char* name) { return SDL_GL_GetProcAddress(name); }

static int sdl_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0 ? 1 : 0; }

static void fetch_entry_points()
{
    fetch(glVertexArrayRangeNV_ptr, "glVertexArrayRangeNV");
#ifdef _WIN32
    fetch(wglAllocateMemoryNV_ptr, "wglAllocateMemoryNV");
    fetch(wglFreeMemoryNV_ptr, "wglFreeMemoryNV");
#else
    fetch(wglAllocateMemoryNV_ptr, "glXAllocateMemoryNV");
    fetch(wglFreeMemoryNV_ptr, "glXFreeMemoryNV");
#endif
    fetch(glGenFencesNV_ptr, "glGenFencesNV");
    fetch(glDeleteFencesNV_ptr, "glDeleteFencesNV");
    fetch(glSetFenceNV_ptr, "glSetFenceNV");
    fetch(glTestFenceNV_ptr, "glTestFenceNV");
    wglSwapIntervalEXT_ptr = sdl_swap_interval;
}

// The display's current mode, the modes it offers and its usable area, as
// plan_screen takes them.
static ScreenPlan plan_for_display(int32_t width, int32_t height, int32_t color_bits,
                                   int32_t fullscreen)
{
    SDL_DisplayMode current = {};
    SDL_GetCurrentDisplayMode(0, &current);
    DisplayMode offered[64];
    const int32_t count = SDL_GetNumDisplayModes(0) < 64 ? SDL_GetNumDisplayModes(0) : 64;
    int32_t offered_count = 0;
    for (int32_t i = 0; i < count; i++) {
        SDL_DisplayMode m = {};
        if (SDL_GetDisplayMode(0, i, &m) == 0)
            offered[offered_count++] =
                DisplayMode{m.w, m.h, (int32_t)SDL_BITSPERPIXEL(m.format), 0};
    }
    SDL_Rect usable = {};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    return plan_screen(
        DisplayMode{current.w, current.h, (int32_t)SDL_BITSPERPIXEL(current.format), 0}, offered,
        offered_count, usable.w, usable.h, width, height, color_bits, fullscreen);
}

int32_t set_video_mode(int32_t width, int32_t height, int32_t color_bits, int32_t fullscreen)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_Init(SDL_INIT_VIDEO);
    if (display_missing() || !SDL_WasInit(SDL_INIT_VIDEO)) return -1;
    window_state.plan = plan_for_display(width, height, color_bits, fullscreen ? 1 : 0);
    fullscreen_mode = window_state.plan.fullscreen;
    display_mode = window_state.plan.mode;
    width = window_state.plan.width;
    height = window_state.plan.height;

    if (!main_window || window_state.color_bits != color_bits) create_window(color_bits);
    if (main_window && !gl_context) gl_context = SDL_GL_CreateContext(main_window);
    if (!gl_context) {
        // No visual with the requested depth: take what the display offers.
        create_window(0);
        if (main_window) gl_context = SDL_GL_CreateContext(main_window);
    }
    if (!gl_context) return -1;

    if (!fullscreen_mode) {
        SDL_SetWindowTitle(main_window, window_title ? window_title : "SDL");
        SDL_SetWindowBordered(main_window, SDL_TRUE);
        SDL_SetWindowResizable(main_window, SDL_TRUE);
    }
    SDL_SetWindowPosition(main_window, 0, 0);
    SDL_SetWindowSize(main_window, width, height);
    apply_display_mode();
    SDL_ShowWindow(main_window);
    SDL_RaiseWindow(main_window);
    window_state.active = 1;
    SDL_GL_MakeCurrent(main_window, gl_context);
    glViewport(0, 0, width, height);
    fetch_entry_points();
    return 0;
}

void handle_activation(int32_t active)
{
    active = active ? 1 : 0;
    // Changing the mode or the window can itself report focus changes; act
    // only on a real change so that these do not loop.
    if (active == window_state.active || !main_window) return;
    window_state.active = active;
    if (!fullscreen_mode) return;  // a window keeps drawing behind others
    if (active) {
        apply_display_mode();
        SDL_RestoreWindow(main_window);
        if (gl_context) SDL_GL_MakeCurrent(main_window, gl_context);
    } else {
        SDL_GL_MakeCurrent(main_window, nullptr);
        SDL_MinimizeWindow(main_window);
        restore_desktop_mode();
    }
}

int32_t display_active() { return fullscreen_mode && !window_state.active ? 0 : 1; }

void wait_for_events(uint32_t milliseconds)
{
    SDL_WaitEventTimeout(nullptr, (int)(milliseconds < INT32_MAX ? milliseconds : INT32_MAX));
}

ScreenPlan video_plan() { return window_state.plan; }

ScreenArea screen_area()
{
    ScreenArea a = {};
    if (!main_window) return a;
    SDL_GetWindowPosition(main_window, &a.x, &a.y);
    SDL_GetWindowSize(main_window, &a.width, &a.height);
    SDL_GL_GetDrawableSize(main_window, &a.drawable_width, &a.drawable_height);
    return a;
}

void platform_shutdown()
{
    std::fclose(stdout);
    restore_desktop_mode();
    SDL_Quit();
}

int32_t swap_buffers()
{
    if (!main_window) return 0;
    SDL_GL_SwapWindow(main_window);
    return 1;
}

int32_t has_extension(const char* name)
{
    const char* extensions = platform_hooks.extension_string ? platform_hooks.extension_string()
                             : gl_context ? (const char*)glGetString(GL_EXTENSIONS)
                                          : nullptr;
    // The window-system swap control is SDL's swap-interval call, offered
    // with every context.
    if (name && std::strcmp(name, "WGL_EXT_swap_control") == 0) return gl_context ? 1 : 0;
    return extension_in_list(extensions, name);
}

void get_cursor_position(int32_t* x, int32_t* y)
{
    int window_x = 0, window_y = 0, mouse_x = 0, mouse_y = 0;
    if (main_window) {
        SDL_GetWindowPosition(main_window, &window_x, &window_y);
        SDL_GetMouseState(&mouse_x, &mouse_y);
    }
    *x = window_x + mouse_x;
    *y = window_y + mouse_y;
}

void set_cursor_position(int32_t x, int32_t y)
{
    if (!main_window) return;
    int window_x = 0, window_y = 0;
    SDL_GetWindowPosition(main_window, &window_x, &window_y);
    SDL_WarpMouseInWindow(main_window, x - window_x, y - window_y);
}

// --- threads ------------------------------------------------------------------

struct PlatformThread {
    std::thread thread;
    int32_t result;
};

PlatformThread* start_thread(int32_t (*routine)(int32_t))
{
    if (!routine) return nullptr;
    PlatformThread* handle = new (std::nothrow) PlatformThread{};
    if (!handle) return nullptr;
    try {
        handle->thread = std::thread([handle, routine] { handle->result = routine(0); });
    } catch (...) {
        delete handle;
        return nullptr;
    }
    return handle;
}

int32_t join_thread(PlatformThread* thread)
{
    if (!thread) return -1;
    thread->thread.join();
    int32_t result = thread->result;
    delete thread;
    return result;
}
