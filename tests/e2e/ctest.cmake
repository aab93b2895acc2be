# Browser tests of the window's page: the fixture site and stubs, and one CTest entry per file.
add_executable(e2e_fixture_site ${CMAKE_SOURCE_DIR}/tests/e2e/fixture_site.cpp)
set_target_properties(e2e_fixture_site PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_options(e2e_fixture_site PRIVATE ${ZV_WARNINGS})
target_link_libraries(e2e_fixture_site PRIVATE zv_testsupport)

file(GLOB zv_e2e_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.mjs)
# Files whose crawls meet host names (a host that does not resolve, "ftp://x") run whole, browser
# and servers included, in a network namespace of their own with only the loopback device up,
# so that no lookup leaves the machine.
set(zv_e2e_loopback_only crawl-failures)
foreach(t ${zv_e2e_tests})
  get_filename_component(tname ${t} NAME_WE)
  if(tname IN_LIST zv_e2e_loopback_only)
    add_test(NAME e2e_${tname} COMMAND unshare -n sh -c "ip link set lo up && exec \"$0\" --test \"$1\"" ${ZV_NODE} ${t})
  else()
    add_test(NAME e2e_${tname} COMMAND ${ZV_NODE} --test ${t})
  endif()
  # Each file drives a browser, a harness and often a fixture: two processors' worth.
  set_tests_properties(e2e_${tname} PROPERTIES TIMEOUT 300 PROCESSORS 2
    ENVIRONMENT "ZV_BINARY_DIR=${CMAKE_BINARY_DIR};ZV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # Crawls of sites that do not answer each run the whole end-of-crawl pass.
  if(tname IN_LIST zv_e2e_loopback_only)
    set_tests_properties(e2e_${tname} PROPERTIES TIMEOUT 600)
  endif()
endforeach()

# The assistant's service stand-in and the loopback FTP and SSH servers, for the assistant's
# browser tests.
add_executable(e2e_tovak_servers ${CMAKE_SOURCE_DIR}/tests/e2e/tovak_servers.cpp)
set_target_properties(e2e_tovak_servers PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_options(e2e_tovak_servers PRIVATE ${ZV_WARNINGS})
target_link_libraries(e2e_tovak_servers PRIVATE zv_testsupport)

# The service server's release side, for the update check's browser tests.
add_executable(e2e_release_server ${CMAKE_SOURCE_DIR}/tests/e2e/release_server.cpp)
set_target_properties(e2e_release_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_options(e2e_release_server PRIVATE ${ZV_WARNINGS})
target_link_libraries(e2e_release_server PRIVATE zv_testsupport)
