# SPDX-License-Identifier: Apache-2.0
# Shared build settings: one warning list, one sanitizer switch, one way for
# a target to publish its headers, one helper for tests and one for benchmarks.

function(qv_target_settings target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wnon-virtual-dtor -Wno-unused-parameter)
    if(QV_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(QV_SANITIZE AND NOT MSVC)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qv_headers(TARGET SCOPE [FOLDER dir] [FILES a.h b.h])
# Gives TARGET an include root of its own under the build tree, holding only a
# link to its folder (FOLDER, default the calling one) at that folder's path
# from the project root, so that its headers keep their spelling
# ("host/mojo/object.h") while nothing else of the tree is reachable through
# it. With FILES the root holds links to just those headers of the folder (a
# plug-in's interface without its insides). SCOPE is PUBLIC for a library
# whose users include its headers, PRIVATE for a module or an executable,
# INTERFACE for a header-only target. A header of another folder is found only
# through a link to that folder's target.
function(qv_headers target scope)
  cmake_parse_arguments(ARG "" "FOLDER" "FILES" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${ARG_FOLDER})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  if(ARG_FILES)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${ARG_FILES})
      file(CREATE_LINK ${ARG_FOLDER}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${ARG_FOLDER} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# qv_add_test(NAME SOURCES a.cc b.cc LIBS x y [DEPENDS t])
# One GoogleTest executable registered with CTest as one test per case. In
# the Windows cross-build it is only listed (global property QV_WINE_TESTS):
# the Linux build's test windows_module_wine runs the list under Wine.
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT TARGET GTest::gtest)
    find_package(GTest REQUIRED)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qv_target_settings(${name})
  # Its folder's own headers ("tests/mover/mover_support.h").
  qv_headers(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QV_PLUGIN_DIR="${QV_PLUGIN_DIR}"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    set_property(GLOBAL APPEND PROPERTY QV_WINE_TESTS ${name})
    return()
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
endfunction()

# qv_add_benchmark(NAME SOURCES a.cc LIBS x y)
function(qv_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  qv_target_settings(${name})
  qv_headers(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    QV_PLUGIN_DIR="${QV_PLUGIN_DIR}"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_BENCHMARKS ${name})
endfunction()

# qv_plugin_module(TARGET EXPORTS file.map): a module the host loads by file
# name from the plug-in directory. Hidden visibility, and only the entry
# points leave it: on ELF the version script, on mingw what the sources mark
# dllexport.
function(qv_plugin_module target)
  cmake_parse_arguments(ARG "" "EXPORTS" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${QV_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ARG_EXPORTS})
  if(MINGW)
    # A DLL resolves every symbol at link time anyway.
    target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols")
  elseif(NOT MSVC AND NOT APPLE)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${ARG_EXPORTS}")
    if(NOT QV_SANITIZE)
      # A missing symbol fails the build rather than the host's load (under
      # the sanitizers their runtime is resolved only in the executable).
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
  qv_target_settings(${target})
endfunction()
