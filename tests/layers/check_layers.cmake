execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target QhLayerCheckDown
                RESULT_VARIABLE down OUTPUT_VARIABLE down_out ERROR_VARIABLE down_out)
if(NOT down EQUAL 0)
  message(FATAL_ERROR "A file of the cloud layer could not include the layers below it:\n${down_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target QhLayerCheckUp
                RESULT_VARIABLE up OUTPUT_VARIABLE up_out ERROR_VARIABLE up_out)
if(up EQUAL 0)
  message(FATAL_ERROR "A file of the cloud layer included a header of the sync layer above it and still compiled")
endif()
if(NOT up_out MATCHES "sync/SyncEngine.h' file not found")
  message(FATAL_ERROR "The upward include failed for another reason than the layer's include root:\n${up_out}")
endif()
message(STATUS "layers hold: downward includes compile, an upward include is not found")
