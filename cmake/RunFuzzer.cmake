# One bounded fuzz run: FUZZER over a fresh scratch corpus (where it keeps what it finds) seeded
# from the read-only CORPUS, for at most SECONDS seconds or RUNS inputs, with the target's own
# OPTIONS. A crash, a leak or a failed check fails the run; the input that did it is left in the
# working directory.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -runs=${RUNS} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 ${OPTIONS} ${SCRATCH} ${CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzz run of ${FUZZER} failed: ${result}")
endif()
