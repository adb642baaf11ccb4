# Writes the sample heightmap afresh and compares it byte for byte with the
# shipped one.
execute_process(COMMAND ${TOOL} ${FRESH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_heightmap failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SHIPPED} ${FRESH}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${SHIPPED} differs from a fresh make_heightmap run: "
                      "copy ${FRESH} over it and commit it")
endif()
