# Helpers shared by every folder's CMakeLists.txt.
#
#   tebroku_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV VAR=value ...] [TIMEOUT s])
#     A GoogleTest executable registered with CTest (skipped in the fuzz build). In the mingw build
#     CTest runs it under Wine through the cross-compiling emulator.
#   tebroku_add_fuzzer(NAME SOURCES a.cpp LIBS lib1 [CORPUS dir])
#     A libFuzzer target (fuzz build only, clang natively). CTest runs it over its corpus folder
#     (kept regression inputs, under fuzz/corpus/NAME by default) for TEBROKU_FUZZ_SECONDS.
#   tebroku_add_script_test(NAME COMMAND cmd args... [TIMEOUT s])
#     A test that runs a script (interop checks with other tools, end-to-end drivers).

set(TEBROKU_FUZZ_SECONDS 20 CACHE STRING "seconds each fuzz target runs in the test")

function(tebroku_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(TEBROKU_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  # ENVIRONMENT is a list itself: pass it quoted so that several variables stay one property.
  # TEBROKU_TEST names the test in the log of retried Wine starts (scripts/wine-env).
  set(env "TEBROKU_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "TEBROKU_TEST=${name}" ${T_ENV})
  set(timeout 600)
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${timeout})
endfunction()

function(tebroku_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TEBROKU_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} -fsanitize=fuzzer)
  if(NOT F_CORPUS)
    set(F_CORPUS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  # New inputs go to a scratch folder; the kept corpus is read only.
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   sh -c "mkdir -p '${scratch}' && exec \"$0\" -max_total_time=${TEBROKU_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 '${scratch}' '${F_CORPUS}'"
                   $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

function(tebroku_add_script_test name)
  cmake_parse_arguments(S "" "TIMEOUT" "COMMAND" ${ARGN})
  if(TEBROKU_FUZZ)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${S_COMMAND})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 900)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${S_TIMEOUT}
                       ENVIRONMENT "TEBROKU_SOURCE_DIR=${PROJECT_SOURCE_DIR};TEBROKU_BINARY_DIR=${CMAKE_BINARY_DIR};TEBROKU_TEST=${name}")
endfunction()

# The version number, read from the one place it is written (dialogs/VersionNumber.h).
file(STRINGS ${PROJECT_SOURCE_DIR}/dialogs/VersionNumber.h tebroku_version_lines
     REGEX "^#define TEBROKU_VERSION_(MAJOR|MINOR) ")
foreach(l IN LISTS tebroku_version_lines)
  if(l MATCHES "^#define TEBROKU_VERSION_(MAJOR|MINOR) ([0-9]+)")
    set(TEBROKU_VERSION_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

#   tebroku_version_info(TARGET FILE name.DLL DESCRIPTION "…" [APP])
#     Gives a Windows binary its VERSIONINFO resource: product name, the file's description (in
#     Japanese, ending with the architecture, "（x86 版）" or "（x64 版）": what tells the two builds
#     apart in Explorer's properties), its file name and the program's version.
function(tebroku_version_info target)
  cmake_parse_arguments(V "APP" "FILE;DESCRIPTION" "" ${ARGN})
  set(TEBROKU_VI_FILE ${V_FILE})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x64)
  else()
    set(arch x86)
  endif()
  set(TEBROKU_VI_DESCRIPTION "${V_DESCRIPTION}（${arch} 版）")
  if(V_APP)
    set(TEBROKU_VI_TYPE VFT_APP)
  else()
    set(TEBROKU_VI_TYPE VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES
                              OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/dialogs/VersionNumber.h)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
