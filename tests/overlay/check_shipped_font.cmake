# Renders the font afresh and compares it byte for byte with the shipped one.
file(REMOVE_RECURSE ${FRESH})
file(MAKE_DIRECTORY ${FRESH})
execute_process(COMMAND ${TOOL} ${FONT} ${FRESH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_font failed: ${status}")
endif()
foreach(name verdana.fnt verdana.raw)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SHIPPED}/${name} ${FRESH}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "data/${name} differs from a fresh make_font run: "
                        "copy ${FRESH}/${name} into data/ and commit it")
  endif()
endforeach()
