# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# that std::thread and std::mutex exist), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(cible x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${cible}-gcc-posix)
set(CMAKE_CXX_COMPILER ${cible}-g++-posix)
set(CMAKE_RC_COMPILER ${cible}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${cible})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable that needs no DLL beyond Windows' own: it runs from any
# folder or a USB stick.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Its programs run under Wine (the tests through a launcher of their own,
# tests/CMakeLists.txt).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
