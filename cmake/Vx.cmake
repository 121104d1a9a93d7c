# Build helpers shared by every folder of the project.

set(VX_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")

set(VX_BIN_DIR ${CMAKE_BINARY_DIR}/bin)          # tests, tools, benchmarks
set(VX_LIB_DIR ${CMAKE_BINARY_DIR}/lib)          # the platform's libraries
set(VX_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)  # the staged driver package
set(VX_OUTSIDE_DIR ${CMAKE_BINARY_DIR}/outside)  # stand-ins for what the package calls but does not ship
file(MAKE_DIRECTORY ${VX_BIN_DIR} ${VX_LIB_DIR} ${VX_PACKAGE_DIR} ${VX_OUTSIDE_DIR})

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${VX_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${VX_LIB_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${VX_LIB_DIR})
# Modules and programs are copied into the simulated machine and loaded from there, so they find the
# platform by an absolute run path.
set(CMAKE_BUILD_RPATH ${VX_LIB_DIR})

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VX_WERROR)
  add_compile_options(-Werror)
endif()
if(VX_SANITIZE)
  add_compile_options(-fsanitize=${VX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VX_SANITIZE})
endif()

# The project's own code is always found from the top of the tree; the platform's public headers
# come with the vxplatform target.
include_directories(${CMAKE_SOURCE_DIR})

# A library of the package or of outside/, under its Windows file name (e.g. vx7200ui.dll).
#   vx_dll(target NAME file.dll [OUTSIDE] SOURCES ... [LIBS ...])
function(vx_dll target)
  cmake_parse_arguments(A "OUTSIDE" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  get_filename_component(stem ${A_NAME} NAME_WLE)
  get_filename_component(ext ${A_NAME} LAST_EXT)
  set(dir ${VX_PACKAGE_DIR})
  if(A_OUTSIDE)
    set(dir ${VX_OUTSIDE_DIR})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${dir} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE vxplatform ${A_LIBS})
endfunction()

# A program of the package or of outside/, under its Windows file name (e.g. vx7200sm.exe). Its entry
# point is wWinMain or wmain, called by the platform's start-up code.
#   vx_exe(target NAME file.exe [OUTSIDE] SOURCES ... [LIBS ...])
function(vx_exe target)
  cmake_parse_arguments(A "OUTSIDE" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  get_filename_component(stem ${A_NAME} NAME_WLE)
  get_filename_component(ext ${A_NAME} LAST_EXT)
  set(dir ${VX_PACKAGE_DIR})
  if(A_OUTSIDE)
    set(dir ${VX_OUTSIDE_DIR})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${stem} SUFFIX ${ext}
    RUNTIME_OUTPUT_DIRECTORY ${dir})
  target_link_libraries(${target} PRIVATE vxplatform_main vxplatform ${A_LIBS})
endfunction()

# A GoogleTest executable; its tests are registered with CTest. CONCURRENCY marks a suite that the
# thread sanitizer build runs too (label "tsan"; target tsan_tests builds just those).
#   vx_test(target [CONCURRENCY] SOURCES ... [LIBS ...])
if(VX_BUILD_TESTS)
  add_custom_target(tsan_tests)
endif()
function(vx_test target)
  if(NOT VX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "CONCURRENCY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE vxtesting vxplatform ${A_LIBS} GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(A_CONCURRENCY)
    set(labels unit tsan)
    add_dependencies(tsan_tests ${target})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}" LABELS "${labels}")
endfunction()

# A Google Benchmark executable (run by hand or by scripts/bench.sh, never by CTest).
function(vx_bench target)
  if(NOT VX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE vxplatform ${A_LIBS} benchmark::benchmark)
endfunction()

# A libFuzzer target (clang, fuzz preset only), run by scripts/fuzz.sh as bin/fuzz_<name>.
function(vx_fuzz target)
  if(NOT VX_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  # scripts/fuzz.sh runs every bin/fuzz_* program.
  if(NOT target MATCHES "^fuzz_")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME fuzz_${target})
  endif()
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE vxplatform ${A_LIBS})
endfunction()

if(VX_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
