# The tests that need the product's fixed port 9860 take the ctest lock "port9860" and run
# through this wrapper, each on a loopback of its own (a network namespace), so a running
# application's local engine, or another test run's, neither answers them nor holds the port.
# The lock still keeps them apart within one run where no namespace can be made (the wrapper
# then says so and runs them on the machine's loopback).
set(SIGMO_PRIVATE_LOOPBACK ${PROJECT_SOURCE_DIR}/scripts/private-loopback)

# The tests that drive a real Chromium take the ctest lock "chromium" and run one at a time: two
# of them beside each other on a loaded two-core machine starved one another's pages, until an
# attachment over the debugging port never finished. Lighter tests still run beside each.

# sigmo_add_gtest(<name> SOURCES <files...> [LIBRARIES <targets...>] [RESOURCE_LOCK <names...>]
#                 [TIMEOUT <seconds>])
# Builds a GoogleTest executable into build/tests (not the installation folder) and registers
# each of its tests with CTest as "<name>.<Suite>.<Test>", labelled "cpp" so the sanitizer
# builds can run the C++ suites alone. Every suite runs on the engine's simulated content backend
# (CEF_SIM_CONTENT_BACKEND), whole processes it starts included, unless it picks Chromium itself.
# A suite that takes the lock "port9860" runs each test on a private loopback.
function(sigmo_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
  sigmo_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if("port9860" IN_LIST ARG_RESOURCE_LOCK)
    # gtest_discover_tests puts a target's emulator before the executable in every test command
    # it writes (and in the listing of the tests), whether or not the build cross-compiles.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${SIGMO_PRIVATE_LOOPBACK})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties LABELS cpp TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT CEF_SIM_CONTENT_BACKEND=simulated)
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ${properties})
endfunction()

# sigmo_add_test_support(<name> SOURCES <files...> [LIBRARIES <targets...>])
# Fixtures and helpers that several suites share, compiled once into a static library that the
# suites link instead of compiling the same files again for each of them.
function(sigmo_add_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES} GTest::gmock GTest::gtest)
  sigmo_warnings(${name})
endfunction()

# sigmo_add_python_tests(<name> DIRECTORY <dir> [PATTERN <glob>] [RESOURCE_LOCK <names...>]
#                        [TIMEOUT <seconds>])
# Runs a folder of Python unittest suites (those matching PATTERN, default test*.py) with
# Debian's interpreter as one CTest entry; with the lock "port9860", on a private loopback.
function(sigmo_add_python_tests name)
  cmake_parse_arguments(ARG "" "DIRECTORY;PATTERN;TIMEOUT" "RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN "test*.py")
  endif()
  set(launcher "")
  if("port9860" IN_LIST ARG_RESOURCE_LOCK)
    set(launcher ${SIGMO_PRIVATE_LOOPBACK})
  endif()
  add_test(NAME ${name}
    COMMAND ${launcher} ${SIGMO_PYTHON} -s -m unittest discover -s ${ARG_DIRECTORY}
      -p ${ARG_PATTERN} -v)
  set_tests_properties(${name} PROPERTIES
    LABELS python TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;SIGMO_BIN_DIR=${SIGMO_BIN_DIR};CEF_SIM_CONTENT_BACKEND=simulated")
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()
