// gl.h - the one OpenGL header of the program: OpenGL 1.1 and GLU as the
// system offers them, with what Windows needs before them.
#pragma once
#ifdef _WIN32
#include <windows.h>
// Empty legacy macros of windows.h that would eat ordinary names.
#undef near
#undef far
#endif
#include <GL/gl.h>
#include <GL/glu.h>
