# Shared settings for the project's own targets.

set(KIV_FUZZ_SECONDS 15 CACHE STRING "How long each fuzzer runs under ctest")

if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KIV_FUZZ)
  # The libraries a fuzzer links need coverage feedback and sanitizer checks as much as the
  # fuzzer's own file does.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kiv_target_defaults(<target>): warnings as errors, sanitizers when asked for.
function(kiv_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(NOT KIV_FUZZ)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
  endif()
  if(KIV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis under the sanitizers reports uninitialised reads in std::optional and
    # std::variant that cannot happen; the normal build keeps the warning as an error.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# Adds every immediate subdirectory of the current source dir that has a CMakeLists.txt.
# Folders in QT_ONLY are skipped when KIV_WITH_QT is off.
function(kiv_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "QT_ONLY" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      if(NOT KIV_WITH_QT AND child IN_LIST ARG_QT_ONLY)
        continue()
      endif()
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kiv_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest binary registered with CTest.
function(kiv_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kiv_target_defaults(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KIV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KIV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# kiv_add_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target, built only with KIV_FUZZ=ON
# (clang). It is registered with CTest under the label "fuzz" as a short run.
if(KIV_FUZZ AND NOT TARGET kiv_fuzzers)
  add_custom_target(kiv_fuzzers)
endif()
function(kiv_add_fuzzer name)
  if(NOT KIV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(kiv_fuzzers ${name})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${KIV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
