# The desktop window host under Xvfb: a real window on a served page, checked by a screenshot.
add_executable(window_screenshot_app ${CMAKE_CURRENT_LIST_DIR}/window_screenshot_main.cpp)
target_link_libraries(window_screenshot_app PRIVATE quorv_desktop)
add_test(NAME e2e.window_screenshot
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_screenshot.sh $<TARGET_FILE:window_screenshot_app> ${CMAKE_CURRENT_LIST_DIR})
# One X server test at a time: each runs a window and its web processes, heavy beside each other.
set_tests_properties(e2e.window_screenshot PROPERTIES LABELS e2e TIMEOUT 420 RESOURCE_LOCK xvfb_display)
