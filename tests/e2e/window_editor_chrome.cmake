# The editor window in the real window under Xvfb with a window manager: one title bar, the page's
# own (file tabs and window buttons), and no frame of the window manager's around it; its buttons
# maximise and close the window.
quorv_test_needs(e2e.window_editor_chrome PROGRAMS openbox xdotool xprop)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_editor_chrome
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_editor_chrome.sh $<TARGET_FILE:quorv> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_editor_chrome PROPERTIES LABELS e2e TIMEOUT 420 RESOURCE_LOCK xvfb_display)
endif()
