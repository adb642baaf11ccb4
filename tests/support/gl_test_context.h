// gl_test_context.h - a current OpenGL context for tests.
//
// gl_test_context_create() opens a hidden width x height window with a
// double-buffered RGBA8 compatibility context and makes it current on the
// calling thread; it returns false (and prints why to stderr) when no
// context can be had.  Without SDL_VIDEODRIVER in the environment it uses
// SDL's "offscreen" driver, so no X server is needed; set
// SDL_VIDEODRIVER=x11 to run against Xvfb or a real display instead.
// Calling create again while a context exists destroys the old one first.
// gl_test_context_destroy() is safe to call without a context.
#pragma once

bool gl_test_context_create(int width, int height);
void gl_test_context_destroy();
