# Build helpers shared by every folder of the project.

set(VX_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")

set(VX_BIN_DIR ${CMAKE_BINARY_DIR}/bin)          # tests, tools, benchmarks
set(VX_LIB_DIR ${CMAKE_BINARY_DIR}/lib)          # the platform's libraries
# The install media: the installer and its data files at the top, the 64-bit files below "x64" (the
# folder "%Systembit%" names in the setup configuration).
set(VX_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(VX_PACKAGE_BIN_DIR ${VX_PACKAGE_DIR}/x64)
file(MAKE_DIRECTORY ${VX_BIN_DIR} ${VX_LIB_DIR} ${VX_PACKAGE_DIR} ${VX_PACKAGE_BIN_DIR})

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${VX_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${VX_LIB_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${VX_LIB_DIR})
# Modules and programs are copied into the simulated machine and loaded from there, so they find the
# platform by an absolute run path.
set(CMAKE_BUILD_RPATH ${VX_LIB_DIR})

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports impossible overlaps inside std::basic_string copies once they are inlined in
  # optimised builds (a known false positive of that release).
  add_compile_options(-Wno-restrict)
endif()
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

# A library of the package or of outside/, under its Windows file name (e.g. vx7200ui.dll), staged
# into the media's x64 folder. OUTSIDE marks a stand-in for something the package calls but does not
# contain; the media carry it all the same, as the maker's do.
#   vx_dll(target NAME file.dll [OUTSIDE] SOURCES ... [LIBS ...] [RC script.rc ...])
function(vx_dll target)
  cmake_parse_arguments(A "OUTSIDE" "NAME" "SOURCES;LIBS;RC" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  get_filename_component(stem ${A_NAME} NAME_WLE)
  get_filename_component(ext ${A_NAME} LAST_EXT)
  set(dir ${VX_PACKAGE_BIN_DIR})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${dir} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE vxplatform ${A_LIBS})
  if(A_RC)
    vx_resources(${target} SCRIPT ${A_RC})
  endif()
  vx_stage(${target})
endfunction()

# Everything the install media carry, built by the one target vx_package.
function(vx_stage target)
  if(NOT TARGET vx_package)
    add_custom_target(vx_package)
  endif()
  add_dependencies(vx_package ${target})
endfunction()

# A program of the package or of outside/, under its Windows file name (e.g. vx7200sm.exe), staged
# like a library; MEDIA_ROOT puts it at the top of the media (the installer). Its entry point is
# wWinMain or wmain, called by the platform's start-up code.
#   vx_exe(target NAME file.exe [OUTSIDE] [MEDIA_ROOT] SOURCES ... [LIBS ...] [RC script.rc ...])
function(vx_exe target)
  cmake_parse_arguments(A "OUTSIDE;MEDIA_ROOT" "NAME" "SOURCES;LIBS;RC" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  get_filename_component(stem ${A_NAME} NAME_WLE)
  get_filename_component(ext ${A_NAME} LAST_EXT)
  set(dir ${VX_PACKAGE_BIN_DIR})
  if(A_MEDIA_ROOT)
    set(dir ${VX_PACKAGE_DIR})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${stem} SUFFIX ${ext}
    RUNTIME_OUTPUT_DIRECTORY ${dir})
  target_link_libraries(${target} PRIVATE vxplatform_main vxplatform ${A_LIBS})
  if(A_RC)
    vx_resources(${target} SCRIPT ${A_RC})
  endif()
  vx_stage(${target})
endfunction()

# Resources of a library or program, compiled from resource scripts by the project's resource
# compiler (platform/resources) and embedded in the target's ".vxrsrc" section, where
# FindResource, LoadString and GetFileVersionInfo find them. File names in a script are relative to
# the script; headers are found beside the script, then in the INCLUDE folders. Every vx_dll and
# vx_exe takes the same scripts with RC (a version record is a VERSIONINFO in such a script).
#   vx_resources(target SCRIPT file.rc ... [INCLUDE dir ...] [DEFINE NAME=VALUE ...] [LANGUAGE 0x409])
function(vx_resources target)
  cmake_parse_arguments(A "" "LANGUAGE" "SCRIPT;INCLUDE;DEFINE" ${ARGN})
  # Each call on a target compiles its own blob; the linker joins them in one section.
  get_property(rc_index TARGET ${target} PROPERTY VX_RESOURCE_COUNT)
  if("${rc_index}" STREQUAL "")
    set(rc_index 0)
  endif()
  math(EXPR rc_next "${rc_index} + 1")
  set_property(TARGET ${target} PROPERTY VX_RESOURCE_COUNT ${rc_next})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources${rc_index})
  set(args)
  set(scripts)
  foreach(s ${A_SCRIPT})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND scripts ${abs})
  endforeach()
  foreach(d ${A_INCLUDE})
    get_filename_component(abs ${d} ABSOLUTE)
    list(APPEND args -I ${abs})
  endforeach()
  foreach(d ${A_DEFINE})
    list(APPEND args -D ${d})
  endforeach()
  if(A_LANGUAGE)
    list(APPEND args -l ${A_LANGUAGE})
  endif()
  add_custom_command(OUTPUT ${out}.res ${out}.cpp
    COMMAND vxrc -o ${out}.res -s ${out}.cpp -d ${out}.d ${args} ${scripts}
    DEPENDS vxrc ${scripts}
    DEPFILE ${out}.d
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.cpp)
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
  # One label each: a list would be split into property names on its way to the discovered tests.
  set(label unit)
  if(A_CONCURRENCY)
    set(label tsan)
    add_dependencies(tsan_tests ${target})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VX_BUILD_DIR=${CMAKE_BINARY_DIR}" LABELS ${label})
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
