# Fuzz targets: one libFuzzer entry point (LLVMFuzzerTestOneInput) per parser of outside input,
# each with a small seed corpus kept beside it.
#
# With SIGMO_FUZZ on (the "fuzz" and "asan" presets, clang only) everything is compiled for coverage-guided
# fuzzing with AddressSanitizer and UndefinedBehaviorSanitizer, each target is a libFuzzer
# executable, and CTest runs it (label "fuzz") for at most SIGMO_FUZZ_SECONDS seconds or
# SIGMO_FUZZ_RUNS inputs over a scratch copy of its corpus. Otherwise each target is linked with a
# small driver that replays its corpus once, so the ordinary suites (label "cpp") keep every seed
# and every regression input passing and the targets compiling.
option(SIGMO_FUZZ "Build the fuzz targets as libFuzzer executables (clang)" OFF)
set(SIGMO_FUZZ_SECONDS 20 CACHE STRING "Longest bounded run of one fuzz target, in seconds")
set(SIGMO_FUZZ_RUNS 200000 CACHE STRING "Most inputs one bounded fuzz run tries")

if(SIGMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SIGMO_FUZZ needs clang (libFuzzer)")
  endif()
  if(SIGMO_SANITIZE STREQUAL "")
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  elseif(SIGMO_SANITIZE STREQUAL "address-undefined")
    # The asan tree carries the fuzz targets as well (CI builds one tree fewer): it adds only the
    # coverage the fuzzer steers by.
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    message(FATAL_ERROR "SIGMO_FUZZ goes with no sanitizer or with address-undefined")
  endif()
endif()

# Every fuzz target, so the fuzz preset builds these and what they link, nothing else.
add_custom_target(fuzzers)

# sigmo_add_fuzzer(<name> SOURCES <files...> CORPUS <dir> [LIBRARIES <targets...>]
#                  [OPTIONS <libFuzzer flags...>] [RESOURCE_LOCK <names...>])
function(sigmo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBRARIES;OPTIONS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/lib/fuzz)
  sigmo_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
  # A target that listens on the product's port 9860 runs on a private loopback (SigmoTesting).
  set(launcher "")
  if("port9860" IN_LIST ARG_RESOURCE_LOCK)
    set(launcher ${SIGMO_PRIVATE_LOOPBACK})
  endif()
  if(SIGMO_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name}
      COMMAND ${launcher} ${CMAKE_COMMAND}
        -DFUZZER=$<TARGET_FILE:${name}> -DCORPUS=${corpus}
        -DSCRATCH=${CMAKE_BINARY_DIR}/fuzz/${name}.corpus
        -DSECONDS=${SIGMO_FUZZ_SECONDS} -DRUNS=${SIGMO_FUZZ_RUNS} "-DOPTIONS=${ARG_OPTIONS}"
        -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    math(EXPR timeout "${SIGMO_FUZZ_SECONDS} * 3 + 60")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  else()
    target_link_libraries(${name} PRIVATE sigmo_fuzz_replay)
    add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}> ${corpus})
    set_tests_properties(${name} PROPERTIES LABELS cpp TIMEOUT 120)
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()
