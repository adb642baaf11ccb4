// depth_target.h - a depth buffer for the shaded views where the window has
// none.
//
// The defined pixel format has no depth buffer, and the window keeps it:
// the shaded views then draw into a framebuffer object with a colour and a
// depth renderbuffer of the drawable's size, and its colour is copied to the
// window's back buffer (glBlitFramebuffer) before the overlay is drawn over
// it.  Nothing here runs until a shaded view is first drawn, so a run that
// never leaves the wireframe makes no framebuffer object and changes no GL
// state.
//
// choose_depth_path is the pure decision: the window's own depth buffer when
// it has one; else GL_ARB_framebuffer_object (entry points without suffix),
// else GL_EXT_framebuffer_object together with GL_EXT_framebuffer_blit (the
// EXT entry points); else none, and the shaded views cannot be shown.
#pragma once
#include <cstdint>

enum { DEPTH_NONE = 0, DEPTH_WINDOW = 1, DEPTH_FRAMEBUFFER = 2, DEPTH_FRAMEBUFFER_EXT = 3 };

int32_t choose_depth_path(int32_t window_depth_bits, const char* extensions);

// The path of the current context (its depth bits and extension list, or
// platform_hooks.extension_string's list), with the entry points it needs fetched;
// a framebuffer path whose entry points are missing is none.
int32_t depth_target_start();
// Draws go into the framebuffer object from here: made at the first call,
// its renderbuffers sized again when the size changes.  false (the window
// bound, nothing drawn into) when the path is not a framebuffer one or the
// driver calls the framebuffer incomplete.
bool depth_target_bind(int32_t width, int32_t height);
// The framebuffer object's colour to the window's back buffer, and the
// window bound again for the draws that follow.
void depth_target_finish();
