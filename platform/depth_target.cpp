// The framebuffer object that gives the shaded views their depth buffer when
// the window has none (depth_target.h).
#include "platform/depth_target.h"

#include <cstdio>

#include "platform/gl.h"
#include "platform/hooks.h"
#include "platform/platform.h"

// Chooses where the shaded views get their depth buffer and, if the window has none, runs an
// offscreen framebuffer for them. depth_target_start comes first: it stores the path and the
// driver's entry points in depth_target, which the other functions share. For a frame,
// depth_target_bind then redirects drawing and depth_target_finish copies the colour to the
// window. On the window path bind returns false and finish does nothing, so drawing stays where it
// was.
int32_t choose_depth_path(int32_t window_depth_bits, const char* extensions)
{
    if (window_depth_bits > 0) return DEPTH_WINDOW;
    if (extension_in_list(extensions, "GL_ARB_framebuffer_object")) return DEPTH_FRAMEBUFFER;
    // The EXT framebuffer extension has no blit of its own, and depth_target_finish needs one, so
    // both names must be listed.
    if (extension_in_list(extensions, "GL_EXT_framebuffer_object") &&
        extension_in_list(extensions, "GL_EXT_framebuffer_blit"))
        return DEPTH_FRAMEBUFFER_EXT;
    return DEPTH_NONE;
}

namespace {

// The same values under ARB, EXT and OpenGL 3.0.
constexpr GLenum FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, READ_FRAMEBUFFER = 0x8CA8,
                 DRAW_FRAMEBUFFER = 0x8CA9, COLOR_ATTACHMENT0 = 0x8CE0, DEPTH_ATTACHMENT = 0x8D00,
                 FRAMEBUFFER_COMPLETE = 0x8CD5, DEPTH_COMPONENT24 = 0x81A6;

struct Entry {
    void (*gen_framebuffers)(GLsizei, GLuint*);
    void (*bind_framebuffer)(GLenum, GLuint);
    void (*gen_renderbuffers)(GLsizei, GLuint*);
    void (*bind_renderbuffer)(GLenum, GLuint);
    void (*renderbuffer_storage)(GLenum, GLenum, GLsizei, GLsizei);
    void (*framebuffer_renderbuffer)(GLenum, GLenum, GLenum, GLuint);
    GLenum (*check_framebuffer_status)(GLenum);
    void (*blit_framebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                             GLenum);
};

// width and height are the size the renderbuffers were last given, and complete is the driver's
// verdict for that size. The zeros make the first bind with a real size allocate storage.
struct DepthTarget {
    int32_t path = DEPTH_NONE;
    Entry entry = {};
    GLuint framebuffer = 0, renderbuffers[2] = {};  // colour, depth
    int32_t width = 0, height = 0;
    bool complete = false;
};
DepthTarget depth_target;

// T is deduced from the Entry member, so the cast gives the pointer that member's own signature.
// "glBindFramebuffer" with "EXT" asks for "glBindFramebufferEXT".
template <typename T>
bool fetch(T& pointer, const char* name, const char* suffix)
{
    char full[64];
    snprintf(full, sizeof full, "%s%s", name, suffix);
    pointer = reinterpret_cast<T>(gl_entry_point(full));
    return pointer != nullptr;
}

}  // namespace

int32_t depth_target_start()
{
    GLint depth_bits = 0;
    // Describes the framebuffer bound at this moment, so the window must be bound here; the
    // offscreen one would report its own depth bits.
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    const char* extensions = platform_hooks.extension_string
                                 ? platform_hooks.extension_string()
                                 : (const char*)glGetString(GL_EXTENSIONS);
    depth_target.path = choose_depth_path(depth_bits, extensions);
    if (depth_target.path == DEPTH_FRAMEBUFFER || depth_target.path == DEPTH_FRAMEBUFFER_EXT) {
        const char* s = depth_target.path == DEPTH_FRAMEBUFFER ? "" : "EXT";
        const bool all =
            fetch(depth_target.entry.gen_framebuffers, "glGenFramebuffers", s) &&
            fetch(depth_target.entry.bind_framebuffer, "glBindFramebuffer", s) &&
            fetch(depth_target.entry.gen_renderbuffers, "glGenRenderbuffers", s) &&
            fetch(depth_target.entry.bind_renderbuffer, "glBindRenderbuffer", s) &&
            fetch(depth_target.entry.renderbuffer_storage, "glRenderbufferStorage", s) &&
            fetch(depth_target.entry.framebuffer_renderbuffer, "glFramebufferRenderbuffer", s) &&
            fetch(depth_target.entry.check_framebuffer_status, "glCheckFramebufferStatus", s) &&
            fetch(depth_target.entry.blit_framebuffer, "glBlitFramebuffer", s);
        // The chain stops at the first missing entry point and leaves later ones null; dropping
        // the path keeps depth_target_bind from calling them.
        if (!all) depth_target.path = DEPTH_NONE;
    }
    return depth_target.path;
}

bool depth_target_bind(int32_t width, int32_t height)
{
    if (depth_target.path != DEPTH_FRAMEBUFFER && depth_target.path != DEPTH_FRAMEBUFFER_EXT)
        return false;
    if (!depth_target.framebuffer) {
        depth_target.entry.gen_framebuffers(1, &depth_target.framebuffer);
        depth_target.entry.gen_renderbuffers(2, depth_target.renderbuffers);
    }
    // Comes before the size check because attaching and the status query act on the bound
    // framebuffer.
    depth_target.entry.bind_framebuffer(FRAMEBUFFER, depth_target.framebuffer);
    // Storage is remade under the same names when the size changes: 800 x 600 followed by 1024 x
    // 768 allocates twice, while repeated frames of one size skip this block.
    if (width != depth_target.width || height != depth_target.height) {
        depth_target.width = width, depth_target.height = height;
        depth_target.entry.bind_renderbuffer(RENDERBUFFER, depth_target.renderbuffers[0]);
        // RGBA8: RGB8 ran the demo flight slower under Mesa.
        depth_target.entry.renderbuffer_storage(RENDERBUFFER, GL_RGBA8, width, height);
        depth_target.entry.bind_renderbuffer(RENDERBUFFER, depth_target.renderbuffers[1]);
        depth_target.entry.renderbuffer_storage(RENDERBUFFER, DEPTH_COMPONENT24, width, height);
        depth_target.entry.bind_renderbuffer(RENDERBUFFER, 0);
        depth_target.entry.framebuffer_renderbuffer(FRAMEBUFFER, COLOR_ATTACHMENT0, RENDERBUFFER,
                                                    depth_target.renderbuffers[0]);
        depth_target.entry.framebuffer_renderbuffer(FRAMEBUFFER, DEPTH_ATTACHMENT, RENDERBUFFER,
                                                    depth_target.renderbuffers[1]);
        depth_target.complete =
            depth_target.entry.check_framebuffer_status(FRAMEBUFFER) == FRAMEBUFFER_COMPLETE;
    }
    // With an unchanged size the stored verdict is reused, so a refused size keeps returning false
    // without another attempt until the size changes.
    if (!depth_target.complete) depth_target.entry.bind_framebuffer(FRAMEBUFFER, 0);
    return depth_target.complete;
}

void depth_target_finish()
{
    // Still zero if depth_target_bind never made the framebuffer, in which case the entry points
    // may be null.
    if (!depth_target.framebuffer) return;
    depth_target.entry.bind_framebuffer(READ_FRAMEBUFFER, depth_target.framebuffer);
    depth_target.entry.bind_framebuffer(DRAW_FRAMEBUFFER, 0);
    // Source and destination rectangles are equal, so pixels are copied one to one without
    // scaling.
    depth_target.entry.blit_framebuffer(0, 0, depth_target.width, depth_target.height, 0, 0,
                                        depth_target.width, depth_target.height,
                                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Resets reading as well as drawing; the read binding would otherwise stay on the offscreen
    // framebuffer.
    depth_target.entry.bind_framebuffer(FRAMEBUFFER, 0);
}
