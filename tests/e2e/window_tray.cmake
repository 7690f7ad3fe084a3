# The real window's close to the tray under Xvfb with a window manager: refused with a sentence
# and × minimising without a tray, taken and × hiding with an X tray.
quorv_test_needs(e2e.window_tray PROGRAMS openbox xdotool xprop trayer)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_tray
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_tray.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_tray PROPERTIES COST 15 LABELS e2e TIMEOUT 300 RESOURCE_LOCK xvfb_display)
endif()
