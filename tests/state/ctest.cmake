# Under ThreadSanitizer the state's concurrency test is also built on its own, against the
# libraries it needs only, so that the sanitizer build stays small.
if(ZV_TSAN)
  add_executable(state_concurrency_tsan ${CMAKE_SOURCE_DIR}/tests/state/state_concurrency_test.cpp)
  set_target_properties(state_concurrency_tsan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(state_concurrency_tsan PRIVATE ${ZV_WARNINGS})
  target_link_libraries(state_concurrency_tsan PRIVATE zv_test_main)
endif()
