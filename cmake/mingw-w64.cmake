# Shared part of the mingw-w64 cross-build toolchain files: they set
# CMAKE_SYSTEM_PROCESSOR and MRX_MINGW_TRIPLE, then include this file.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model, so std::thread and friends are there.
find_program(CMAKE_C_COMPILER NAMES ${MRX_MINGW_TRIPLE}-gcc-posix ${MRX_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MRX_MINGW_TRIPLE}-g++-posix ${MRX_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MRX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MRX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe runs alone: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
