# Shared build helpers for every lane.
#
# vltx_add_test(NAME <name> TARGET <exe> [ISOLATED] [LABELS ...] [ARGS ...] [TIMEOUT s])
#   Registers <exe> with ctest, prefixed with the lane's emulator (qemu-arm or
#   wine64).  ISOLATED runs it through tools/isolate: a private IPC, PID and
#   mount namespace with CAM_ROOT pointing at a fresh temporary directory, so
#   System V keys, camera paths and child processes never leak between tests.

set(VLTX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(VLTX_ISOLATE ${VLTX_SOURCE_ROOT}/tools/isolate)

# What the Windows side is built with: the lean headers, no min/max macros, the
# wide-character API.
set(VLTX_WIN32_DEFINITIONS WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# GoogleTest from Debian's source package, built per lane so the cross lanes get it too.
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  if(VLTX_LANE STREQUAL "win64")
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Test programs (everything that links GoogleTest) are built without
  # optimisation: their own code is assertions and calls, and optimising it
  # took a third of every lane's build. The code under test keeps the build's
  # level in its own libraries.
  target_compile_options(gtest INTERFACE -O0)
  # Nor is GoogleTest's own code worth optimising. It is built with its own
  # warnings, not the project's (VLTX_WARNINGS, inherited from the top folder).
  foreach(lib gtest gtest_main gmock gmock_main)
    get_target_property(opts ${lib} COMPILE_OPTIONS)
    list(REMOVE_ITEM opts ${VLTX_WARNINGS})
    set_property(TARGET ${lib} PROPERTY COMPILE_OPTIONS ${opts})
    target_compile_options(${lib} PRIVATE -O0)
  endforeach()
  # GoogleTest's and GoogleMock's headers are most of what a test file parses:
  # they are parsed once per lane into a precompiled header that every test
  # program reuses (vltx_gtest_precompiled, at the end of the configure).
  add_executable(vltx_gtest_pch ${VLTX_SOURCE_ROOT}/cmake/gtest_pch.cpp)
  target_link_libraries(vltx_gtest_pch PRIVATE gtest_main gmock)
  target_precompile_headers(vltx_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  if(VLTX_LANE STREQUAL "win64")
    # Every test program of this lane is the filter's, built with its definitions.
    target_compile_definitions(vltx_gtest_pch PRIVATE ${VLTX_WIN32_DEFINITIONS})
  endif()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vltx_gtest_precompiled ${CMAKE_SOURCE_DIR})
endif()

# vltx_gtest_precompiled(dir): every executable under dir that links
# GoogleTest reuses the lane's precompiled GoogleTest headers. The header is
# built with the lane's own flags; a program with flags that change what the
# system headers declare (feature macros of its own, or an imported library's
# flags such as -pthread) cannot use it and parses the headers itself.
function(vltx_gtest_precompiled dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND NOT t STREQUAL "vltx_gtest_pch" AND libs
       AND libs MATCHES "(^|;)(gtest|gtest_main|gmock|gmock_main)(;|$)")
      _vltx_own_flags(${t} own)
      if(NOT own)
        target_precompile_headers(${t} REUSE_FROM vltx_gtest_pch)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    vltx_gtest_precompiled(${d})
  endforeach()
endfunction()

# _vltx_own_flags(target out): whether target brings flags of its own: a
# feature macro (a definition starting with an underscore) of its own or of a
# library it links (through the libraries' public links too), or an imported
# library's flags.
function(_vltx_own_flags t out)
  set(own OFF)
  set(seen)
  set(todo ${t})
  while(todo)
    list(POP_FRONT todo x)
    if(x MATCHES "^\\$<LINK_ONLY:" OR x IN_LIST seen)
      continue()   # linked only: no compile flags come with it
    endif()
    list(APPEND seen ${x})
    if(x MATCHES "^::@" OR x STREQUAL "Threads::Threads")
      # CMake's marker of the directory a link was made in; the thread
      # library, which GoogleTest links without a compile flag.
      continue()
    elseif(NOT TARGET ${x})
      if(x MATCHES "::")
        set(own ON)  # an imported library defined where it is not visible
        break()
      endif()
      continue()     # a system library by name
    endif()
    get_target_property(imported ${x} IMPORTED)
    if(imported)
      get_target_property(opts ${x} INTERFACE_COMPILE_OPTIONS)
      get_target_property(defs ${x} INTERFACE_COMPILE_DEFINITIONS)
      if(opts OR defs)
        set(own ON)
        break()
      endif()
    endif()
    if(x STREQUAL t)
      set(props COMPILE_DEFINITIONS LINK_LIBRARIES)
    else()
      set(props INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_LIBRARIES)
    endif()
    list(GET props 0 defp)
    list(GET props 1 libp)
    get_target_property(defs ${x} ${defp})
    if(defs AND defs MATCHES "(^|;)_")
      set(own ON)
      break()
    endif()
    get_target_property(more ${x} ${libp})
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  set(${out} ${own} PARENT_SCOPE)
endfunction()

function(vltx_add_test)
  cmake_parse_arguments(T "ISOLATED" "NAME;TARGET;TIMEOUT" "LABELS;ARGS" ${ARGN})
  set(cmd)
  if(T_ISOLATED)
    list(APPEND cmd ${VLTX_ISOLATE})
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND cmd ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  list(APPEND cmd $<TARGET_FILE:${T_TARGET}> ${T_ARGS})
  add_test(NAME ${T_NAME} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Tests that start programs of their own lane prefix them with VLTX_EMULATOR.
  string(REPLACE ";" " " emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${VLTX_LANE};${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VLTX_BUILD_DIR=${CMAKE_BINARY_DIR};VLTX_SOURCE_DIR=${VLTX_SOURCE_ROOT};VLTX_EMULATOR=${emulator}")
  vltx_in_wine_session(${T_NAME})
endfunction()

# On the win64 lane every test runs inside the build prefix's one wine session,
# held open from the first test to the last (cmake/wine-session).
function(vltx_in_wine_session)
  if(VLTX_LANE STREQUAL "win64")
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine_session)
  endif()
endfunction()

function(vltx_wine_session_fixture)
  foreach(step open close)
    add_test(NAME wine_session_${step} COMMAND ${VLTX_SOURCE_ROOT}/cmake/wine-session ${step})
    set_tests_properties(wine_session_${step} PROPERTIES LABELS "win64" TIMEOUT 300
      ENVIRONMENT "VLTX_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
  set_tests_properties(wine_session_open PROPERTIES FIXTURES_SETUP wine_session)
  set_tests_properties(wine_session_close PROPERTIES FIXTURES_CLEANUP wine_session)
endfunction()

# The Python tests', benchmarks' and demonstrations' shared package
# (testsupport/python/vltx_testsupport), and its real peers' program, which the
# camera side's C++ tests run.
get_filename_component(VLTX_PYTHONPATH ${VLTX_SOURCE_ROOT}/testsupport/python ABSOLUTE)
set(VLTX_PEERS_PY ${VLTX_PYTHONPATH}/vltx_testsupport/peers.py)

# vltx_py_test(NAME <name> SCRIPT <file.py> [ARGS ...] [LABELS ...] [TIMEOUT s]
#              [RESOURCE_LOCK <lock>] [ENVIRONMENT VAR=value ...])
#   A Python test program, run by Debian's python3 with the shared package on
#   PYTHONPATH. Labels and environment are exactly those given (and
#   PYTHONPATH); programs of the lane are named among the ARGS, behind the
#   lane's emulator where they need it.
function(vltx_py_test)
  cmake_parse_arguments(T "" "NAME;SCRIPT;TIMEOUT;RESOURCE_LOCK" "ARGS;LABELS;ENVIRONMENT" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND /usr/bin/python3 ${T_SCRIPT} ${T_ARGS})
  set(env PYTHONPATH=${VLTX_PYTHONPATH} ${T_ENVIRONMENT})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}")
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  vltx_in_wine_session(${T_NAME})
endfunction()

# vltx_py_bench(<target> SCRIPT <file.py> [ARGS ...] [DEPENDS ...])
#   A Python benchmark (not a test), run by the `bench` target (through
#   cmake/bench-run, as vltx_benchmark's are) and by its own target, with the
#   shared package on PYTHONPATH and VLTX_BUILD_DIR the build's.
function(vltx_py_bench target)
  cmake_parse_arguments(B "" "SCRIPT" "ARGS;DEPENDS" ${ARGN})
  add_custom_target(${target}
    COMMAND ${VLTX_SOURCE_ROOT}/cmake/bench-run ${target} ${CMAKE_COMMAND} -E env VLTX_BUILD_DIR=${CMAKE_BINARY_DIR} PYTHONPATH=${VLTX_PYTHONPATH}
            /usr/bin/python3 ${B_SCRIPT} ${B_ARGS}
    DEPENDS ${B_DEPENDS}
    USES_TERMINAL)
  vltx_bench_add(${target})
endfunction()

# A gtest executable with the lane's link needs.
function(vltx_gtest name)
  cmake_parse_arguments(G "ISOLATED" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${G_SOURCES})
  target_link_libraries(${name} PRIVATE ${G_LIBS} gtest_main gmock)
  if(VLTX_LANE STREQUAL "win64")
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  set(iso)
  if(G_ISOLATED)
    set(iso ISOLATED)
  endif()
  vltx_add_test(NAME ${name} TARGET ${name} ${iso} LABELS ${G_LABELS} TIMEOUT ${G_TIMEOUT})
endfunction()

# vltx_subdirs(dir ...): adds each dir, unless its path relative to the source
# root is listed in VLTX_SKIP (to build around a folder that is in the middle of
# a change, e.g. -DVLTX_SKIP="platform/sim;alarmd").  A listed folder without a
# CMakeLists.txt fails the configure: nothing is left out by accident.
function(vltx_subdirs)
  foreach(dir ${ARGN})
    file(RELATIVE_PATH rel ${VLTX_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(rel IN_LIST VLTX_SKIP)
      message(STATUS "${rel}: left out (VLTX_SKIP)")
    elseif(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${rel}: no CMakeLists.txt")
    else()
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# vltx_require(<who> <target> ...): <who> cannot be built without the targets.
# Checked once the whole tree is configured (targets may come from folders
# added later); a missing one, e.g. of a folder in VLTX_SKIP, fails the
# configure and names what else to leave out.
function(vltx_require who)
  # A deferred call reads its arguments when it runs: pass them as text now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _vltx_check_required [[${who}]] ${ARGN})")
endfunction()
function(_vltx_check_required who)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${who} needs the target ${t}, which is not built; "
                          "add ${who} to VLTX_SKIP as well, or build ${t}")
    endif()
  endforeach()
endfunction()

# vltx_benchmark(<exe>): a benchmark program, run (isolated) by the `bench`
# target, never by ctest.  It prints its rows with bench/bench_row.h.
function(vltx_benchmark exe)
  target_include_directories(${exe} PRIVATE ${VLTX_SOURCE_ROOT}/bench)
  add_custom_target(${exe}_run
    COMMAND ${VLTX_SOURCE_ROOT}/cmake/bench-run ${exe} ${VLTX_ISOLATE} $<TARGET_FILE:${exe}>
    DEPENDS ${exe}
    USES_TERMINAL)
  vltx_bench_add(${exe}_run)
endfunction()

# vltx_bench_add(<target>): a custom target that the `bench` target runs.
function(vltx_bench_add target)
  set_property(GLOBAL APPEND PROPERTY VLTX_BENCHMARKS ${target})
endfunction()

# vltx_bench_target(): the `bench` target, running every benchmark registered
# anywhere in the configure (it is made at the configure's end).
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vltx_bench_target)
function(vltx_bench_target)
  get_property(benchmarks GLOBAL PROPERTY VLTX_BENCHMARKS)
  add_custom_target(bench)
  foreach(b ${benchmarks})
    add_dependencies(bench ${b})
  endforeach()
endfunction()

# Fuzz targets (the host-fuzz lane: clang, -DVLTX_FUZZ=ON).
#
# vltx_fuzz_target(<name> SOURCES ... [LIBS ...] [ISOLATED] [RUNS n])
#   A libFuzzer program over one parser.  Its seed corpus is the folder
#   corpus/<name> next to the sources, kept in the repository: every input a
#   run found a fault with goes there.  The `fuzz` target builds them all.
#   ctest runs each for VLTX_FUZZ_RUNS inputs (RUNS for a slow target) from the corpus and its
#   mutations (a regression run; new inputs go to the build tree, never into
#   the repository); `fuzz-long` runs each for VLTX_FUZZ_SECONDS, several at
#   once as the build's job count allows.
set(VLTX_FUZZ_RUNS 2000 CACHE STRING "Inputs per fuzz target in its ctest regression run")
set(VLTX_FUZZ_SECONDS 600 CACHE STRING "Seconds per fuzz target in the fuzz-long run")
function(vltx_fuzz_target name)
  cmake_parse_arguments(F "ISOLATED" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${VLTX_FUZZ_RUNS})
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VLTX_FUZZ_TARGETS ${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  # Every run has a network of its own with only loopback in it.
  set(iso ${VLTX_SOURCE_ROOT}/tools/loopback-only)
  if(F_ISOLATED)
    list(APPEND iso ${VLTX_ISOLATE})
  endif()
  # New inputs go to the first folder; the repository's corpus is only read.
  set(run sh -c "rm -rf \"$0/found\" && mkdir -p \"$0/found\" && exec \"$@\"" ${work})
  add_test(NAME ${name}
    COMMAND ${run} ${iso} $<TARGET_FILE:${name}> -seed=1 -runs=${F_RUNS}
            -artifact_prefix=${work}/ ${work}/found ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
  # The log keeps the run's statistics (executions, coverage); a failing run shows its end.
  add_custom_target(${name}-long
    COMMAND sh -c "mkdir -p \"$0/long\" && \"$@\" >\"$0/long.log\" 2>&1 || { tail -n 60 \"$0/long.log\"; exit 1; }"
            ${work} ${iso} $<TARGET_FILE:${name}> -max_total_time=${VLTX_FUZZ_SECONDS}
            -print_final_stats=1 -artifact_prefix=${work}/ ${work}/long ${corpus}
    DEPENDS ${name} VERBATIM
    COMMENT "fuzzing ${name} for ${VLTX_FUZZ_SECONDS} s (log: ${work}/long.log)")
  set_property(GLOBAL APPEND PROPERTY VLTX_FUZZ_LONG ${name}-long)
endfunction()

# vltx_fuzz_targets(): the `fuzz` and `fuzz-long` targets over every fuzz
# target registered before it.
function(vltx_fuzz_targets)
  get_property(targets GLOBAL PROPERTY VLTX_FUZZ_TARGETS)
  get_property(long GLOBAL PROPERTY VLTX_FUZZ_LONG)
  add_custom_target(fuzz DEPENDS ${targets})
  add_custom_target(fuzz-long DEPENDS ${long})
endfunction()
