# Closing and starting again in the real window under Xvfb: the editor window asks about unsaved
# edits, closing the main window ends the process after the editor window was used, and a second
# start shows the running window.
quorv_test_needs(e2e.window_quit PROGRAMS openbox xdotool)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_quit
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_quit.sh $<TARGET_FILE:quorv> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_quit PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
