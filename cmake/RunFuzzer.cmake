# Runs one libFuzzer binary over a private copy of its seed corpus: a fixed seed
# and a fixed number of inputs (capped in time), so a test run is repeatable and
# never fails on one machine's luck. Longer exploratory runs are done by hand.
if(NOT EXISTS "${FUZZER}")
  message(FATAL_ERROR "fuzzer not built: ${FUZZER}")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
file(GLOB seeds "${CORPUS}/*")
if(seeds)
  file(COPY ${seeds} DESTINATION "${WORK}/corpus")
endif()
# A dictionary, when the fuzzer has one, lends its mutations whole tokens.
set(dictionary)
if(DICT)
  set(dictionary "-dict=${DICT}")
endif()
# A home of its own, fresh with the work folder, like every test program's.
set(home "${WORK}/home")
file(MAKE_DIRECTORY "${home}/home" "${home}/data" "${home}/config" "${home}/cache")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${home}/home XDG_DATA_HOME=${home}/data
          XDG_CONFIG_HOME=${home}/config XDG_CACHE_HOME=${home}/cache
          "${FUZZER}" -seed=1 -runs=3000 -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
          -artifact_prefix=${WORK}/ -print_final_stats=1 ${dictionary} "${WORK}/corpus"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer ${FUZZER} failed (${rc}); artefacts in ${WORK}")
endif()
