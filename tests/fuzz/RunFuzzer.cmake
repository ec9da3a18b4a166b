# Fuzzes one harness for SECONDS, starting from its stored inputs. New inputs
# it finds go to a working folder in the build tree, never into the source
# tree; a failing input is kept there too and its path printed.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${HARNESS} -max_total_time=${SECONDS} -timeout=25 -rss_limit_mb=2560 -max_len=65536
          -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/leak-* ${WORK}/timeout-* ${WORK}/oom-*)
  message(FATAL_ERROR "The fuzzer found a failing input: ${found}\n"
                      "Add it to ${CORPUS} once fixed, so every test run replays it.")
endif()
