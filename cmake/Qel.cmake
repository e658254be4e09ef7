# Shared helpers: one library per folder, sources found by glob so that
# adding a file needs no edit here.

# qel_executable(NAME name ENGINE bool SOURCES ... DEPS ... [LINK_OPTIONS ...])
# The game program's code (ENGINE true) links without PIE: its static data
# must lie in the low 2 GiB like the heap.
function(qel_executable)
  cmake_parse_arguments(Q "" "NAME;ENGINE" "SOURCES;DEPS;LINK_OPTIONS" ${ARGN})
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_DEPS})
  if(Q_ENGINE)
    target_link_options(${Q_NAME} PRIVATE -no-pie)
  endif()
  if(Q_LINK_OPTIONS)
    target_link_options(${Q_NAME} PRIVATE ${Q_LINK_OPTIONS})
  endif()
endfunction()

# qel_library(NAME folder-relative-name
#             [DEPS targets...] [TEST_DEPS targets...] [INCLUDE_ROOT dir]
#             [EXCLUDE regex...] [ENGINE]
#             [TSAN | TSAN_TESTS files... | TSAN_LIBRARY])
# Sources: every .cpp/.c below the folder except tests/, bench/, fuzz/ and
# tools/; EXCLUDE takes more regular expressions on folder-relative paths.
# Tests: tests/*.cpp become one GoogleTest program NAME_tests.
# ENGINE marks code of the game program (built without PIE when linked
# into a program); its test program also fails on engine blocks still live
# at exit in the sanitizer build (testing/gtest/LeakCheckEnvironment.cpp).
# The ThreadSanitizer build takes the library with all its tests (TSAN),
# with only the named files of tests/ (TSAN_TESTS), or without its tests
# (TSAN_LIBRARY, for what other threaded tests need).
function(qel_library)
  cmake_parse_arguments(Q "ENGINE;TSAN;TSAN_LIBRARY" "NAME;INCLUDE_ROOT" "DEPS;TEST_DEPS;EXCLUDE;TSAN_TESTS" ${ARGN})
  if(QEL_TSAN AND NOT (Q_TSAN OR Q_TSAN_LIBRARY OR Q_TSAN_TESTS))
    return()
  endif()
  if(NOT Q_INCLUDE_ROOT)
    set(Q_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/..)
  endif()
  # Filter on paths relative to the folder, so that where the checkout
  # lies never matters.
  file(GLOB_RECURSE rel_srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER rel_srcs EXCLUDE REGEX "(^|/)(tests|bench|fuzz|tools)/")
  foreach(ex IN LISTS Q_EXCLUDE)
    list(FILTER rel_srcs EXCLUDE REGEX "${ex}")
  endforeach()
  list(TRANSFORM rel_srcs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  if(srcs)
    add_library(${Q_NAME} STATIC ${srcs})
    target_include_directories(${Q_NAME} PUBLIC ${Q_INCLUDE_ROOT})
    target_link_libraries(${Q_NAME} PUBLIC ${Q_DEPS})
    if(Q_ENGINE)
      # The engine libraries call each other in cycles: the linker must see
      # the cycle often enough for a symbol first needed on its last pass.
      set_target_properties(${Q_NAME} PROPERTIES LINK_INTERFACE_MULTIPLICITY 6)
    endif()
  else()
    add_library(${Q_NAME} INTERFACE)
    target_include_directories(${Q_NAME} INTERFACE ${Q_INCLUDE_ROOT})
    target_link_libraries(${Q_NAME} INTERFACE ${Q_DEPS})
  endif()
  if(QEL_FUZZ)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(QEL_TSAN AND Q_TSAN_LIBRARY)
    set(tests "")
  elseif(QEL_TSAN AND Q_TSAN_TESTS)
    list(TRANSFORM Q_TSAN_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/ OUTPUT_VARIABLE tests)
  endif()
  if(tests AND Q_ENGINE)
    list(APPEND tests ${CMAKE_SOURCE_DIR}/testing/gtest/LeakCheckEnvironment.cpp)
  endif()
  if(tests AND (QEL_TESTS OR QEL_TSAN))
    qel_executable(NAME ${Q_NAME}_tests ENGINE ${Q_ENGINE} SOURCES ${tests}
      DEPS ${Q_NAME} ${Q_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${Q_NAME}_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${Q_NAME}.")
    # The discovered tests get their environment from a script of ours: a
    # list given through the discovery's PROPERTIES keeps only its first item.
    set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}_tests_environment.cmake)
    file(WRITE ${env_script}
      "if(${Q_NAME}_tests_TESTS)\n"
      "  set_tests_properties(\${${Q_NAME}_tests_TESTS} PROPERTIES ENVIRONMENT\n"
      "    \"SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;QEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
  endif()
endfunction()

# qel_program(NAME name SOURCES ... DEPS ... [ENGINE])
function(qel_program)
  cmake_parse_arguments(Q "ENGINE" "NAME" "SOURCES;DEPS" ${ARGN})
  if(QEL_TSAN OR QEL_FUZZ)
    return()
  endif()
  qel_executable(NAME ${Q_NAME} ENGINE ${Q_ENGINE} SOURCES ${Q_SOURCES} DEPS ${Q_DEPS})
endfunction()

# qel_fuzzer(NAME name SOURCES ... DEPS ... CORPUS dir)
# Built only in the fuzzing build; the test script runs each for a bounded time.
function(qel_fuzzer)
  cmake_parse_arguments(Q "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT QEL_FUZZ)
    return()
  endif()
  qel_executable(NAME ${Q_NAME} ENGINE TRUE SOURCES ${Q_SOURCES} DEPS ${Q_DEPS} LINK_OPTIONS -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QEL_FUZZERS "${Q_NAME}=${Q_CORPUS}")
endfunction()

# qel_bench(NAME name SOURCES ... DEPS ... [ENGINE])
function(qel_bench)
  cmake_parse_arguments(Q "ENGINE" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT QEL_BENCH OR QEL_TSAN OR QEL_FUZZ)
    return()
  endif()
  qel_executable(NAME ${Q_NAME} ENGINE ${Q_ENGINE} SOURCES ${Q_SOURCES}
    DEPS ${Q_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
