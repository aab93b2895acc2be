# The desktop window under Xvfb: start, page requests through the app scheme, second launch, close.
add_test(NAME window_smoke
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/api/window_smoke.sh $<TARGET_FILE:zerurivu>)
set_tests_properties(window_smoke PROPERTIES TIMEOUT 240 PROCESSORS 2)
