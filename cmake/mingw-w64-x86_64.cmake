# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix flavour, whose
# libstdc++ has std::thread and std::mutex). Used for Qt and libsodium in build-windows/ and,
# through the cross Qt's qt-cmake, for Memokura itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MEMOKURA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MEMOKURA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MEMOKURA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MEMOKURA_MINGW_TRIPLET}-windres)

# Libraries and headers only from the MinGW root and the prefixes given to cmake; programs
# (moc, rcc, the host's tools) from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MEMOKURA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the .exe files through Wine; Debian keeps wine64 off PATH.
find_program(MEMOKURA_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MEMOKURA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MEMOKURA_WINE64})
endif()
