# The main window's full screen for a remote desktop, in the real window under Xvfb with a window
# manager: the X server's view of the window after each switch.
quorv_test_needs(e2e.window_fullscreen PROGRAMS openbox xdotool Xvnc)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_fullscreen
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_fullscreen.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_fullscreen PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
