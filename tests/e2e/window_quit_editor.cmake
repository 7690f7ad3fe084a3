# Quitting with unsaved edits in the editor window, in the real windows under Xvfb: Quit and the
# main window's close ask in the editor window; Cancel keeps everything, Save writes the edit to
# the test's sshd before the end, Discard ends without writing. Needs root for its sshd and
# throw-away user.
quorv_test_needs(e2e.window_quit_editor PROGRAMS openbox xdotool FILES /usr/sbin/sshd)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_quit_editor
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_quit_editor.sh $<TARGET_FILE:quorv> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_quit_editor PROPERTIES LABELS e2e TIMEOUT 600 RESOURCE_LOCK xvfb_display)
endif()
