# The product's libraries and programs parse the same large headers in every
# file; batching a target's sources into a few translation units parses them
# once per batch. Turning NRV_UNITY_PRODUCT off builds the product a file at
# a time again. A target whose files share names at file scope sets
# NRV_SEPARATE_SOURCES, and a single file that must stay alone sets the
# source property SKIP_UNITY_BUILD_INCLUSION.
option(NRV_UNITY_PRODUCT "Compile each product library's and program's sources in batches" ON)
set(NRV_UNITY_PRODUCT_BATCH_SIZE 8 CACHE STRING
  "Product sources per batch when NRV_UNITY_PRODUCT is on")

# Every library and program below `directory` with several sources, leaving
# out the test and benchmark programs and whatever lives under tests/,
# bench/ and fuzz/.
function(nrv_collect_product_targets directory out)
  set(found "")
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx|c)$")
    list(LENGTH sources count)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
        AND count GREATER 1
        AND NOT (libraries AND ("nrv_testmain" IN_LIST libraries OR "benchmark::benchmark" IN_LIST libraries))
        AND NOT target MATCHES "(^|_)tests?(_|$)|testmain")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    if(NOT subdirectory MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench|fuzz)$")
      nrv_collect_product_targets(${subdirectory} below)
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(nrv_apply_product_build_options)
  if(NOT NRV_UNITY_PRODUCT)
    return()
  endif()
  nrv_collect_product_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(separate ${target} NRV_SEPARATE_SOURCES)
    if(NOT separate)
      nrv_batch_sources(${target} ${NRV_UNITY_PRODUCT_BATCH_SIZE})
    endif()
  endforeach()
  message(STATUS "Batched product targets: ${targets}")
endfunction()
