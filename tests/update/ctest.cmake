# The stand-in release that the self-update tests download and start.
add_executable(update_release_program ${CMAKE_SOURCE_DIR}/tests/update/release_program.cpp)
set_target_properties(update_release_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
foreach(t update_self_update_test update_update_harness_test)
  if(TARGET ${t})
    add_dependencies(${t} update_release_program api_harness)
    target_compile_definitions(${t} PRIVATE ZV_RELEASE_PROGRAM="$<TARGET_FILE:update_release_program>"
                                            ZV_HARNESS_PATH_FOR_TESTS="$<TARGET_FILE:api_harness>")
  endif()
endforeach()
