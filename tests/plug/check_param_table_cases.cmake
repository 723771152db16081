# SPDX-License-Identifier: Apache-2.0
# Compiles each table of CASES with the line COMPILE_LINE holds; uses CMake and that compiler only.
#
# A case with a "// Rejected: <message>" line must fail to compile, and every
# error the compiler reports for it must be a static assertion carrying that
# message: an unrelated error (a typo, a warning made an error, a constant
# evaluation that breaks down instead of yielding false) does not count as a
# rejection. A case without that line must compile. There must be at least
# one of each, so that a compile line that can compile nothing fails here
# instead of passing every rejected case.
include(${COMPILE_LINE})
# The compiler's own directories stay off the line, as in the build's
# (an -I/usr/include would reorder them under libstdc++'s #include_next).
list(REMOVE_ITEM include_dirs ${implicit_include_dirs})
list(TRANSFORM include_dirs PREPEND -I)
list(TRANSFORM definitions PREPEND -D)
set(command ${compiler} ${flags} ${standard} ${include_dirs} ${definitions} ${compile_options}
  -fsyntax-only)

file(GLOB cases ${CASES}/*.cc)
set(accepted 0)
set(rejected 0)
set(failures "")
foreach(case IN LISTS cases)
  get_filename_component(name ${case} NAME)
  file(STRINGS ${case} markers REGEX "^// Rejected: ")
  list(LENGTH markers marker_count)
  execute_process(COMMAND ${command} ${case}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)

  if(marker_count EQUAL 0)
    math(EXPR accepted "${accepted} + 1")
    if(status EQUAL 0)
      message(STATUS "${name}: compiles")
    else()
      string(APPEND failures "\n${name}: a well-formed table does not compile (${status}):\n${output}")
    endif()
    continue()
  endif()

  math(EXPR rejected "${rejected} + 1")
  if(marker_count GREATER 1)
    string(APPEND failures "\n${name}: more than one \"// Rejected:\" line")
    continue()
  endif()
  string(REGEX REPLACE "^// Rejected: " "" expected "${markers}")
  if(status EQUAL 0)
    string(APPEND failures "\n${name}: compiles; expected a static_assert with: ${expected}")
    continue()
  endif()
  # One list element per reported error (a diagnostic's ';' would split it).
  string(REPLACE ";" "," flat "${output}")
  string(REGEX MATCHALL "error: [^\n]*" errors "${flat}")
  if(errors STREQUAL "")
    string(APPEND failures "\n${name}: failed (${status}) without a compile error:\n${output}")
    continue()
  endif()
  set(unexpected "")
  foreach(error IN LISTS errors)
    string(FIND "${error}" "${expected}" at)
    if(at EQUAL -1 OR NOT error MATCHES "static.assert")
      string(APPEND unexpected "\n  ${error}")
    endif()
  endforeach()
  if(unexpected STREQUAL "")
    message(STATUS "${name}: rejected: ${expected}")
  else()
    string(APPEND failures
      "\n${name}: errors other than the static_assert with \"${expected}\":${unexpected}"
      "\n${output}")
  endif()
endforeach()

if(accepted EQUAL 0 OR rejected EQUAL 0)
  string(APPEND failures
    "\n${CASES} holds ${accepted} well-formed and ${rejected} rejected tables; needs both")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "parameter-table compile checks failed:${failures}")
endif()
message(STATUS "${accepted} well-formed table(s) compile, ${rejected} bad table(s) rejected")
