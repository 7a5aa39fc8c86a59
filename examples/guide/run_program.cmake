# cmake -DPROGRAM=<path> [-DEXPECT=<regex>;...] -P run_program.cmake: runs the
# program and fails unless it exits 0 and its standard output and error match
# every regular expression of EXPECT.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 120)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
foreach(pattern IN LISTS EXPECT)
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${PROGRAM}: no output matches \"${pattern}\"")
  endif()
endforeach()
