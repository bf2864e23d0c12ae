# Conventions shared by every folder: one static library per folder whose sources are the
# folder's own .cpp files, and one test program per folder built from its tests/ folder.

# glimsora_add_library(<target> [DIRS <dir>...] [PUBLIC_DEPS <lib>...] [PRIVATE_DEPS <lib>...])
# Sources are the .cpp files directly inside each DIR (default: the current folder).
function(glimsora_add_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  glimsora_precompile_headers(${target} ${glimsora_standard_headers})
endfunction()

# With GLIMSORA_PRECOMPILE_HEADERS, each library, and the test programs together, parse the
# standard library's headers (and GoogleTest's, for the tests) once, into a precompiled header,
# rather than once per source file: most of what an unoptimised test source costs. CI turns it on in its sanitizer
# tree only; its GCC tree compiles every source on its own, so a file that misses an include
# still fails there. It is off by default because a precompiled header holds the path of its
# build tree, so ccache cannot share what is compiled with it between checkouts.
set(glimsora_standard_headers <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable>
  <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <sstream> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
function(glimsora_precompile_headers target)
  if(GLIMSORA_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# The tests' own code does little work and compiles twice as fast without optimisation; the code
# under test keeps the sanitizer tree's -O1.
function(glimsora_test_compile_options target)
  if(GLIMSORA_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# The test programs all compile with the same options, so they share one precompiled header,
# made by GlimsoraTestHeaders, instead of each parsing the same headers into one of its own.
# A program's further definitions (Qt's, its own) touch none of these headers. Qt's programs
# are compiled with -pthread and as position-independent code rather than executable code, and
# a precompiled header serves only sources compiled alike, so every test program is compiled as
# Qt's are.
set(glimsora_shared_test_header_options -fPIC -pthread)
if(GLIMSORA_PRECOMPILE_HEADERS AND GLIMSORA_BUILD_TESTS)
  set(test_headers_source ${PROJECT_BINARY_DIR}/GlimsoraTestHeaders.cpp)
  file(WRITE ${test_headers_source} "// Only carries the test programs' precompiled header.\n")
  add_library(GlimsoraTestHeaders OBJECT ${test_headers_source})
  target_compile_options(GlimsoraTestHeaders PRIVATE ${glimsora_shared_test_header_options})
  target_link_libraries(GlimsoraTestHeaders PRIVATE GTest::gtest)
  target_precompile_headers(GlimsoraTestHeaders PRIVATE ${glimsora_standard_headers} <gtest/gtest.h>)
  glimsora_test_compile_options(GlimsoraTestHeaders)
endif()

# In a tree configured without tests, the target GlimsoraTestSources (not part of all) compiles
# the sources of every test program and fuzz driver without linking them: how a compiler that
# does not run the tests is held to building them too. The test programs named in
# GLIMSORA_LINKED_TESTS are built there in full instead, and registered with ctest: CI runs them
# with GCC, which builds what users run, where a fault of GCC's own making shows.
set(GLIMSORA_LINKED_TESTS "" CACHE STRING
  "Test programs that a tree without tests builds (with GlimsoraTestSources) and registers all the same")
if(NOT GLIMSORA_BUILD_TESTS)
  add_custom_target(GlimsoraTestSources)
endif()
# Sources that are never linked are only checked: parsed and analysed, with every front-end
# diagnostic, but given no code, which saves a third of an optimised compile's time. GCC's
# warnings from its later passes (-Wdangling-pointer, -Wuse-after-free, -Wmaybe-uninitialized)
# thus run on none of them. No object is written, so building GlimsoraTestSources again checks
# every source again.
function(glimsora_compile_only target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  target_compile_options(${target} PRIVATE -fsyntax-only)
  add_dependencies(GlimsoraTestSources ${target})
endfunction()

# glimsora_add_tests(<target> [DIR <dir>] DEPS <lib>... [ENVIRONMENT <VAR=value>...] [RUNNER <program>]
#                    [SOURCES <file>...] [DEFINITIONS <NAME=value>...] [NEEDS <target>...]
#                    [LABEL <label> SUITES <pattern>...]...)
# Builds <target> from DIR/tests/*.cpp (DIR defaults to the current folder) and any further
# SOURCES with GoogleTest's main, and registers every test case with ctest. DEFINITIONS are
# compile definitions of the test program; NEEDS names targets (programs, resource bundles) that
# are built before it. A RUNNER program, when given, starts the test program (and its test
# listing) with the test program's command line as its arguments. LABEL puts the test suites
# whose names match one of the SUITES patterns (GoogleTest filter patterns, such as
# "PeerFault*") under that ctest label, so `ctest -L <label>` runs them alone; LABEL may come
# more than once, each with SUITES of its own. When GLIMSORA_BUILD_TESTS is off, <target> is only
# compiled, by GlimsoraTestSources, unless GLIMSORA_LINKED_TESTS names it.
function(glimsora_add_tests target)
  # The LABEL <label> SUITES <pattern>... groups are taken out first; the rest is parsed as usual.
  set(arguments)
  set(labels)
  set(group)
  foreach(argument IN LISTS ARGN)
    if(argument STREQUAL "LABEL")
      set(group "<label>")
    elseif(group STREQUAL "<label>")
      set(group ${argument})
      list(APPEND labels ${argument})
    elseif(group AND argument STREQUAL "SUITES")
    elseif(group AND NOT argument MATCHES "^(DIR|RUNNER|DEPS|ENVIRONMENT|SOURCES|DEFINITIONS|NEEDS)$")
      list(APPEND suites_${group} "${argument}.*")
    else()
      set(group)
      list(APPEND arguments ${argument})
    endif()
  endforeach()
  cmake_parse_arguments(ARG "" "DIR;RUNNER" "DEPS;ENVIRONMENT;SOURCES;DEFINITIONS;NEEDS" ${arguments})
  if(NOT ARG_DIR)
    set(ARG_DIR .)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(linked ${GLIMSORA_BUILD_TESTS})
  if(target IN_LIST GLIMSORA_LINKED_TESTS)
    set(linked ON)
  endif()
  if(linked)
    add_executable(${target} ${test_sources} ${ARG_SOURCES})
  else()
    add_library(${target} OBJECT ${test_sources} ${ARG_SOURCES})
    glimsora_compile_only(${target})
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(NOT linked)
    return()
  endif()
  if(NOT GLIMSORA_BUILD_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_dependencies(GlimsoraTestSources ${target})
  endif()
  if(ARG_NEEDS)
    add_dependencies(${target} ${ARG_NEEDS})
  endif()
  if(GLIMSORA_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM GlimsoraTestHeaders)
    target_compile_options(${target} PRIVATE ${glimsora_shared_test_header_options})
  endif()
  glimsora_test_compile_options(${target})
  if(ARG_RUNNER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_RUNNER})
  endif()
  if(NOT labels)
    glimsora_register_tests(${target} NAME ${target} RUNNER ${ARG_RUNNER} ENVIRONMENT ${ARG_ENVIRONMENT})
    return()
  endif()
  set(all_labelled)
  foreach(label IN LISTS labels)
    list(JOIN suites_${label} ":" labelled)
    list(APPEND all_labelled ${suites_${label}})
    glimsora_register_tests(${target} NAME ${target}.${label} FILTER "${labelled}" LABEL ${label}
      RUNNER ${ARG_RUNNER} ENVIRONMENT ${ARG_ENVIRONMENT})
  endforeach()
  list(JOIN all_labelled ":" labelled)
  glimsora_register_tests(${target} NAME ${target} FILTER "-${labelled}" RUNNER ${ARG_RUNNER}
    ENVIRONMENT ${ARG_ENVIRONMENT})
endfunction()

# glimsora_register_tests(<target> NAME <name> [FILTER <filter>] [LABEL <label>] [RUNNER <program>]
#                         [ENVIRONMENT <VAR=value>...])
# Registers the tests of the program <target> that the GoogleTest FILTER selects (default: all)
# with ctest: one ctest test per test, or, with GLIMSORA_TESTS_PER_PROGRAM, the one ctest test
# <name> that runs them all in one process, which spares each test the program's start. A program
# with a RUNNER keeps one ctest test per test: the runner gives each test a fresh session,
# display or keyring, and its tests rely on that.
function(glimsora_register_tests target)
  cmake_parse_arguments(ARG "" "NAME;FILTER;LABEL;RUNNER" "ENVIRONMENT" ${ARGN})
  # An empty property value would swallow the name of the next property.
  set(properties)
  if(ARG_LABEL)
    list(APPEND properties LABELS ${ARG_LABEL})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(GLIMSORA_TESTS_PER_PROGRAM AND NOT ARG_RUNNER)
    set(filter)
    if(ARG_FILTER)
      set(filter --gtest_filter=${ARG_FILTER})
    endif()
    add_test(NAME ${ARG_NAME} COMMAND ${target} ${filter})
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 1800 ${properties})
    return()
  endif()
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
    PROPERTIES TIMEOUT 600 ${properties})
endfunction()

# glimsora_add_fuzzer(<target> SOURCE <fuzz/Driver.cpp> DEPS <lib>... [SECONDS <n>] [RUNNER <program>])
# A fuzz driver (a file defining LLVMFuzzerTestOneInput). Beside the driver, corpus/<target>/
# holds its seed inputs, corpus/<target>.dict its dictionary (optional) and crashes/<target>/ the
# inputs that once found a fault (optional). <target> links the replay main of tools/FuzzReplay,
# and a ctest test runs it over the seeds and the saved crashes, then over mutations of them for
# SECONDS (default 3). With GLIMSORA_FUZZ the same driver is also linked with libFuzzer as
# <target>-libfuzzer, which scripts/fuzz finds through fuzzers/<target>.txt in the build tree.
# A RUNNER program, when given, starts the driver with the driver's command line as its arguments.
# When GLIMSORA_BUILD_TESTS is off, the driver is only compiled, by GlimsoraTestSources.
function(glimsora_add_fuzzer target)
  cmake_parse_arguments(ARG "" "SOURCE;SECONDS;RUNNER" "DEPS" ${ARGN})
  add_library(${target}Driver OBJECT ${ARG_SOURCE})
  target_link_libraries(${target}Driver PUBLIC ${ARG_DEPS})
  if(NOT GLIMSORA_BUILD_TESTS)
    glimsora_compile_only(${target}Driver)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 3)
  endif()
  get_filename_component(driver_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE} DIRECTORY)

  add_executable(${target})
  target_link_libraries(${target} PRIVATE ${target}Driver FuzzReplay)
  # A crash input saved later reconfigures the tree, so the test picks it up.
  file(GLOB crash_inputs CONFIGURE_DEPENDS ${driver_dir}/crashes/${target}/*)
  set(input_folders ${driver_dir}/corpus/${target})
  if(crash_inputs)
    list(APPEND input_folders ${driver_dir}/crashes/${target})
  endif()
  add_test(NAME fuzz.${target} COMMAND ${ARG_RUNNER} $<TARGET_FILE:${target}> --seconds ${ARG_SECONDS} ${input_folders})
  set_tests_properties(fuzz.${target} PROPERTIES TIMEOUT 300)

  if(GLIMSORA_FUZZ)
    add_executable(${target}-libfuzzer)
    target_link_libraries(${target}-libfuzzer PRIVATE ${target}Driver)
    target_link_options(${target}-libfuzzer PRIVATE -fsanitize=fuzzer)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzzers/${target}.txt
         CONTENT "${target}\n$<TARGET_FILE:${target}-libfuzzer>\n${driver_dir}\n${ARG_RUNNER}\n")
  endif()
endfunction()
