# The X primary selection in a local terminal of the real window under Xvfb: the middle button
# pastes it, and selecting text sets it.
quorv_test_needs(e2e.window_primary PROGRAMS openbox xdotool xclip)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_primary
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_primary.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_primary PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
