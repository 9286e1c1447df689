# The warnings every target of ours is built with: each links this
# privately (pastiq_add_tests and pastiq_add_fuzzer do it for theirs), so
# they never reach code that is not ours.
add_library(pastiq_warnings INTERFACE)
target_compile_options(pastiq_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter
                       $<$<BOOL:${PASTIQ_WERROR}>:-Werror>)

# $<LINK_LIBRARY:PASTIQ_LOADED,lib>: a shared library the program loads even
# where it names none of its functions (the linker would drop it), for a
# library whose work starts when it is loaded.
set(CMAKE_LINK_LIBRARY_USING_PASTIQ_LOADED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_PASTIQ_LOADED_SUPPORTED TRUE)

# wxWidgets as an imported target, so libraries pass it on to what links them.
add_library(pastiq_wx INTERFACE)
target_include_directories(pastiq_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(pastiq_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(pastiq_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(pastiq_wx INTERFACE ${wxWidgets_LIBRARIES})

# pastiq_add_tests(<name> [X_SERVERS] [OWN_DISPLAY] SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per group; CTest lists every test case on its own,
# and runs the whole binary once more, shuffled and three times over
# (<name>.shuffled_repeated), so that no test leans on the order of the
# others or on what they leave behind. Discovery happens when ctest runs and
# needs no display. No test uses the display of the shell that runs ctest:
# each that needs one has an X server of its own, so they all run side by
# side.
# X_SERVERS: the binary starts X servers, window managers and clients of its
# own (one server per test). Each of its tests counts as two of ctest's
# parallel jobs, for the server, window manager and clients it runs beside
# itself, so a busy machine does not starve them.
# OWN_DISPLAY: every test process of the binary runs on a private Xvfb
# (testing/own_display.sh), so windows of other tests never take its focus.
function(pastiq_add_tests name)
  cmake_parse_arguments(T "X_SERVERS;OWN_DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Window tests: each test process on an X server of its own (focus and
  # stacking are per display, and tests run side by side).
  set(runner "")
  if(T_OWN_DISPLAY)
    set(runner ${PROJECT_SOURCE_DIR}/testing/own_display.sh)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${runner})
  endif()
  # A binary that brings its own main (a toolkit one) lists it among SOURCES
  # and names pastiq_sandbox in LIBS instead.
  if(NOT "pastiq_sandbox" IN_LIST T_LIBS)
    list(APPEND T_LIBS pastiq_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads pastiq_warnings)
  set(share "")
  if(T_X_SERVERS)
    set(share PROCESSORS 2)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${share}
    TEST_PREFIX "${name}.")
  add_test(NAME ${name}.shuffled_repeated COMMAND ${runner} $<TARGET_FILE:${name}> --gtest_shuffle --gtest_repeat=3)
  set_tests_properties(${name}.shuffled_repeated PROPERTIES TIMEOUT 600 ${share})
endfunction()

# pastiq_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>
#                   [REGRESSIONS <files...>])
# A decoder of outside bytes, written as LLVMFuzzerTestOneInput. In every
# build it is a program that feeds each file of its seed corpus once, and
# CTest runs it on the seeds (a crash or sanitizer report there is a test
# failure). With -DPASTIQ_FUZZ=ON under clang (scripts/fuzz.sh) it is a
# libFuzzer target with AddressSanitizer and UndefinedBehaviorSanitizer.
# The seeds stay small, since libFuzzer sizes its inputs after the largest;
# inputs that once broke the decoder and are large (the bombs, kept in
# testing/data/repro) are REGRESSIONS: CTest replays them through the target
# as <name>.regressions, and the fuzzer never starts from them.
function(pastiq_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;REGRESSIONS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  if(PASTIQ_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS} pastiq_sandbox)
  else()
    target_link_libraries(${name} PRIVATE ${F_LIBS} pastiq_fuzz_main)
  endif()
  target_link_libraries(${name} PRIVATE pastiq_warnings)
  set_property(GLOBAL APPEND PROPERTY PASTIQ_FUZZERS "${name}=${F_CORPUS}")
  add_test(NAME ${name}.seeds COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name}.seeds PROPERTIES TIMEOUT 120)
  if(F_REGRESSIONS)
    add_test(NAME ${name}.regressions COMMAND ${name} ${F_REGRESSIONS})
    set_tests_properties(${name}.regressions PROPERTIES TIMEOUT 120)
  endif()
endfunction()
