# SPDX-License-Identifier: MIT
# cmake -P script: install the engine into a fresh prefix, configure and build the consumer
# project against it, run it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Development)
if(NOT EXISTS ${prefix}/include/anaf/cif.h OR NOT EXISTS ${prefix}/include/anaf/version.h)
  message(FATAL_ERROR "the public headers were not installed under ${prefix}/include/anaf")
endif()
file(GLOB_RECURSE internal_headers ${prefix}/include/*/vat_client.h ${prefix}/include/*/zip_archive.h
     ${prefix}/include/*/texts.h ${prefix}/include/*/chunked.h)
if(internal_headers)
  message(FATAL_ERROR "internal headers were installed: ${internal_headers}")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer " RO 0014399840 ")
if(NOT last_output STREQUAL "14399840 ${EXPECTED_VERSION}\n")
  message(FATAL_ERROR "unexpected output from the consumer: '${last_output}'")
endif()
