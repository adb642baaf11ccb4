/*
 * Holds one SDL window and its GL context in two static pointers that create fills and destroy
 * clears. Create starts by calling destroy, and calls it again when the context fails, so a failed
 * create leaves both pointers null and the next call starts fresh.
 */
#include "gl_test_context.h"

#include "platform/os.h"
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

static SDL_Window* test_window = nullptr;
static SDL_GLContext test_context = nullptr;

bool gl_test_context_create(int width, int height)
{
    gl_test_context_destroy();
#ifndef _WIN32
    // Overwrite only when unset, so a caller can choose x11 under Xvfb.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gl_test_context: SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    // SDL reads these attributes when it makes the window and the context, so they have to be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    test_window = SDL_CreateWindow("gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!test_window) {
        std::fprintf(stderr, "gl_test_context: SDL_CreateWindow: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    test_context = SDL_GL_CreateContext(test_window);
    if (!test_context || SDL_GL_MakeCurrent(test_window, test_context) != 0) {
        std::fprintf(stderr, "gl_test_context: context: %s\n", SDL_GetError());
        gl_test_context_destroy();
        return false;
    }
    keep_libraries_loaded();
    return true;
}

void gl_test_context_destroy()
{
    if (test_context) {
        // The context is released before it is deleted, and deleted before the window it draws to.
        SDL_GL_MakeCurrent(test_window, nullptr);
        SDL_GL_DeleteContext(test_context);
        test_context = nullptr;
    }
    if (test_window) {
        SDL_DestroyWindow(test_window);
        test_window = nullptr;
        // Tied to the window, so a repeated destroy does not quit SDL again.
        SDL_Quit();
    }
}
