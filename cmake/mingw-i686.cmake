# Cross-build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MRX_MINGW_TRIPLE i686-w64-mingw32)

# The posix thread model, so std::thread and friends are there.
foreach(lang C CXX)
  if(lang STREQUAL C)
    set(tool gcc)
  else()
    set(tool g++)
  endif()
  find_program(CMAKE_${lang}_COMPILER NAMES ${MRX_MINGW_TRIPLE}-${tool}-posix ${MRX_MINGW_TRIPLE}-${tool} REQUIRED)
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${MRX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MRX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe runs alone: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
