# Cross build for 64-bit Windows with MinGW-w64 (posix threads), against the
# libraries scripts/windows_deps.sh builds:
#   prefix=$(scripts/windows_deps.sh | tail -1)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64Toolchain.cmake \
#         -DORVO4_WINDOWS_DEPS_PREFIX="$prefix"
# (or ORVO4_WINDOWS_DEPS_PREFIX in the environment). Programs run on this
# machine under Wine (CMAKE_CROSSCOMPILING_EMULATOR, which ctest uses too),
# with the prefix's DLL folder as WINEPATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVO4_MINGW_TARGET x86_64-w64-mingw32)

# The posix-threads compilers: the win32 ones have no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${ORVO4_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVO4_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVO4_MINGW_TARGET}-windres)

if(NOT ORVO4_WINDOWS_DEPS_PREFIX AND DEFINED ENV{ORVO4_WINDOWS_DEPS_PREFIX})
    set(ORVO4_WINDOWS_DEPS_PREFIX "$ENV{ORVO4_WINDOWS_DEPS_PREFIX}")
endif()
if(NOT ORVO4_WINDOWS_DEPS_PREFIX OR NOT EXISTS "${ORVO4_WINDOWS_DEPS_PREFIX}/lib/cmake/Qt5/Qt5Config.cmake")
    message(FATAL_ERROR "ORVO4_WINDOWS_DEPS_PREFIX must name the Windows libraries' prefix "
                        "(the last line of scripts/windows_deps.sh); got '${ORVO4_WINDOWS_DEPS_PREFIX}'")
endif()
set(ORVO4_WINDOWS_DEPS_PREFIX "${ORVO4_WINDOWS_DEPS_PREFIX}" CACHE PATH "The Windows libraries' prefix")
# try_compile() projects read this file again, without our cache.
set(ENV{ORVO4_WINDOWS_DEPS_PREFIX} "${ORVO4_WINDOWS_DEPS_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVO4_WINDOWS_DEPS_PREFIX)

# Libraries, headers and CMake packages only from the Windows roots; programs
# (protoc, lrelease, Qt's moc, rcc and uic) are the build machine's.
set(CMAKE_FIND_ROOT_PATH "${ORVO4_WINDOWS_DEPS_PREFIX}" /usr/${ORVO4_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config too: the Linux .pc files describe Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVO4_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${ORVO4_MINGW_TARGET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# lrelease and lupdate are build tools: Debian's Linux ones (qttools5-dev-tools,
# the same Qt version). Their CMake package imports only the programs, not the
# Linux QtCore.
if(NOT Qt5LinguistTools_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake)
    set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools CACHE PATH "Host Qt5LinguistTools")
endif()

# Protobuf: the host's protoc (same version), the Windows lite runtime. Only the
# lite runtime is built for Windows, and FindProtobuf insists on finding the full
# library, so the lite one stands for it: linking anything beyond lite fails at
# link time rather than quietly.
set(Protobuf_PROTOC_EXECUTABLE /usr/bin/protoc CACHE FILEPATH "Host protoc")
set(Protobuf_LIBRARY "${ORVO4_WINDOWS_DEPS_PREFIX}/lib/libprotobuf-lite.a" CACHE FILEPATH
    "Windows protobuf runtime (lite only)")

# Under Wine: the loader itself (the wine wrapper prints a hint about the
# missing 32-bit Wine on every start), the prefix's DLLs found through WINEPATH,
# Wine's "fixme" chatter off.
find_program(ORVO4_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin NO_CACHE)
if(ORVO4_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPATH=${ORVO4_WINDOWS_DEPS_PREFIX}/bin" WINEDEBUG=fixme-all
        ${ORVO4_WINE})
endif()
