# The hooks through which the application binaries' allocator maps its room are tested in a
# program that allocates with it and its settings, as those binaries do (not in the sanitizer
# and fuzzer builds, which keep the C library's allocator: the test then reports a skip).
if(ZV_APP_ALLOCATOR)
  target_sources(app_allocator_huge_pages_test PRIVATE ${ZV_APP_ALLOCATOR_SETTINGS})
  target_link_libraries(app_allocator_huge_pages_test PRIVATE ${ZV_APP_ALLOCATOR})
  target_compile_definitions(app_allocator_huge_pages_test PRIVATE ZV_WITH_APP_ALLOCATOR=1)
endif()
