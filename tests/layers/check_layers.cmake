# Builds one layer probe (TARGET, a file of LAYER). Without REFUSED the probe
# must compile; with it the probe must fail to compile because the header
# REFUSED, of a layer above, is not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT REFUSED)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "A file of ${LAYER} could not include the layers below it:\n${out}")
  endif()
  message(STATUS "a file of ${LAYER} includes the layers below it")
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "A file of ${LAYER} included ${REFUSED}, of a layer above it, and still compiled")
endif()
if(NOT out MATCHES "${REFUSED}' file not found")
  message(FATAL_ERROR "The upward include of ${REFUSED} failed for another reason than the layer's include root:\n${out}")
endif()
message(STATUS "a file of ${LAYER} cannot include ${REFUSED}")
