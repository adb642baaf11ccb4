# Cross-build for 64-bit Windows with MinGW-w64; the tests run under Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DFLY_WITH_SDL=OFF
# or, the whole program, with the libraries of scripts/mingw-deps:
#   cmake ... -DFLY_MINGW_PREFIX=$(scripts/mingw-deps)
# The posix-threads variant of the compiler, which has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# FLY_MINGW_PREFIX: where scripts/mingw-deps installed SDL2, libpng and zlib
# for the whole program.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${FLY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: a program runs without any
# DLL of the compiler beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs (and GoogleTest's test discovery) run through Wine, quietly,
# with a prefix of their own in the build directory and no display.
find_program(FLY_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine
    ${FLY_WINE})
