# A committed table must be exactly what its generator writes. Included by the top
# CMakeLists.txt for lunch_generated_table_test(); run as a script by each such test
# (cmake -DPYTHON=... -DSCRIPT=... -DOUTPUT=... -DCOMMITTED=... -P cmake/generated_table.cmake).

if(CMAKE_SCRIPT_MODE_FILE)
  # The test: run the generator into OUTPUT, then compare the result with COMMITTED.
  execute_process(COMMAND ${PYTHON} ${SCRIPT} ${OUTPUT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SCRIPT} failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${COMMITTED} is not what ${SCRIPT} writes: run it and commit the result")
  endif()
  return()
endif()

find_package(Python3 COMPONENTS Interpreter)

# Test NAME runs scripts/SCRIPT (which takes its output path as its one argument) into the
# build folder and compares the result with FILE, relative to the calling folder. Skipped
# where no Python 3 is found.
function(lunch_generated_table_test name script file)
  if(Python3_Interpreter_FOUND)
    get_filename_component(output_name ${file} NAME)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
              -DSCRIPT=${CMAKE_SOURCE_DIR}/scripts/${script}
              -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${output_name}.regenerated
              -DCOMMITTED=${CMAKE_CURRENT_SOURCE_DIR}/${file}
              -P ${CMAKE_SOURCE_DIR}/cmake/generated_table.cmake)
  else()
    add_test(NAME ${name}
      COMMAND sh -c "echo 'python3 not found: ${file} not checked'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
