# An upload onto a taken name in the real application window under Xvfb: a file that another
# program drags onto the window, whose name exists on the host, asks first; Cancel leaves the
# host's file as it was and Replace writes over it. Needs root for its sshd and throw-away user.
quorv_test_needs(e2e.window_overwrite PROGRAMS xdotool FILES /usr/sbin/sshd)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_overwrite
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_overwrite.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e.window_overwrite PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
