# The terminal in the real application window under Xvfb: keys typed with real X events reach the
# remote shell once (the WebKit keystroke fix). Needs root for its sshd and throw-away user.
quorv_test_needs(e2e.terminal_webkit_keys PROGRAMS openbox xdotool FILES /usr/sbin/sshd)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.terminal_webkit_keys
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/terminal_webkit_keys.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.terminal_webkit_keys PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
