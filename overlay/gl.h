// gl.h - the system's OpenGL header, with what Windows needs before it.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>
