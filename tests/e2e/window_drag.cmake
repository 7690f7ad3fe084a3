# Drags between the real application window and another program under Xvfb: files dragged out of
# the page and files dropped onto it.
quorv_test_needs(e2e.window_drag PROGRAMS xdotool)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_drag
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_drag.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e.window_drag PROPERTIES LABELS e2e TIMEOUT 420 RESOURCE_LOCK xvfb_display)
endif()
