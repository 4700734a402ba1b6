# The test programs' own sources are most of the build and are compiled for
# finding faults, not for speed: outside Debug they get light optimisation
# and line-table debug information, which halves their compile time. The
# code under test is built as always (it comes from the product libraries);
# benchmarks link the test main too but keep the full optimisation.
set(NRV_TEST_COMPILE_OPTIONS "-Og;-g1" CACHE STRING
  "Compile options of the test programs' own sources outside Debug builds")

# GoogleTest and our large headers cost more to parse than most test files
# cost to compile: batching a program's sources into a few translation units
# parses them once per batch. Batches follow the sorted source lists, so a
# second build finds them unchanged in the compiler cache. A program whose
# files share names at file scope sets NRV_SEPARATE_SOURCES and keeps one
# translation unit per file.
option(NRV_UNITY_BUILD "Compile each test program's sources in batches" ON)
set(NRV_UNITY_BATCH_SIZE 8 CACHE STRING "Test sources per batch when NRV_UNITY_BUILD is on")

# Compiles the sources of `target` in batches of `size` files.
function(nrv_batch_sources target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  # GCC takes every batched file for a header and warns that classes using
  # file-local types (fixtures in an anonymous namespace) could differ
  # between translation units; each file still is compiled exactly once.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Every executable below `directory` that links the test main.
function(nrv_collect_test_programs directory out)
  set(found "")
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND libraries AND "nrv_testmain" IN_LIST libraries)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    if(NOT subdirectory STREQUAL "${PROJECT_SOURCE_DIR}/bench")
      nrv_collect_test_programs(${subdirectory} below)
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(nrv_apply_test_compile_options)
  nrv_collect_test_programs(${PROJECT_SOURCE_DIR} programs)
  foreach(program ${programs})
    target_compile_options(${program} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:${NRV_TEST_COMPILE_OPTIONS}>")
    get_target_property(separate ${program} NRV_SEPARATE_SOURCES)
    if(NRV_UNITY_BUILD AND NOT separate)
      nrv_batch_sources(${program} ${NRV_UNITY_BATCH_SIZE})
    endif()
  endforeach()
endfunction()
