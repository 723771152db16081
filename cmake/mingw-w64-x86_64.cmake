# SPDX-License-Identifier: Apache-2.0
# Toolchain for the Windows build: Debian's mingw-w64 cross compiler for
# x86_64-w64-mingw32, posix threads variant (package g++-mingw-w64-x86-64-posix).
#
# What differs from an ordinary cross toolchain:
# - The DLLs link libgcc, libstdc++ and winpthread statically, so that they
#   import nothing but Windows' own libraries, the host libraries and
#   opengl32; a Windows machine needs no compiler runtime beside them.
# - The header-only nlohmann-json of the build machine is used without
#   putting /usr/include on the cross compiler's path (that would pull in
#   glibc's headers): a folder in the build tree holds only a link to
#   /usr/include/nlohmann, and a small package configuration there gives
#   nlohmann_json::nlohmann_json that folder as its include directory.
# - Programs come from the build machine, everything else only from the
#   mingw-w64 sysroot.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# mingw's <cmath> names M_PI and its kin only on request when the language
# is strict ISO C++ (CMAKE_CXX_EXTENSIONS OFF), as Windows' own headers do.
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

# -static-libgcc and -static-libstdc++ cover the compiler's own libraries,
# but the driver links winpthread (which the posix threads variant needs)
# after them with dynamic lookup again; -static makes every -l take the
# archive. Windows' own libraries (kernel32, msvcrt, opengl32) are import
# archives, and the host libraries are named by path, so those stay imports.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# nlohmann-json, seen through a folder of its own (see above), made once per
# build tree; try_compile projects read this file too and need none of it.
# The installed package's own version file answers version requests.
if(NOT CMAKE_IN_TRY_COMPILE AND EXISTS /usr/include/nlohmann/json.hpp)
  set(qv_json_root ${CMAKE_BINARY_DIR}/mingw-nlohmann_json)
  if(NOT EXISTS ${qv_json_root}/include/nlohmann)
    file(MAKE_DIRECTORY ${qv_json_root}/include)
    file(CREATE_LINK /usr/include/nlohmann ${qv_json_root}/include/nlohmann SYMBOLIC)
  endif()
  file(CONFIGURE OUTPUT ${qv_json_root}/nlohmann_jsonConfig.cmake @ONLY CONTENT [[
# Made by cmake/mingw-w64-x86_64.cmake: nlohmann-json for the cross build.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "@qv_json_root@/include")
endif()
]])
  file(CONFIGURE OUTPUT ${qv_json_root}/nlohmann_jsonConfigVersion.cmake @ONLY CONTENT [[
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
]])
  if(NOT nlohmann_json_DIR)
    set(nlohmann_json_DIR ${qv_json_root} CACHE PATH "nlohmann-json for the cross build" FORCE)
  endif()
endif()
