# The real window's menu bar under Xvfb with a window manager: dark with the dark page, light with
# the light one, with no Hide item, Help naming the version and About naming it too.
quorv_test_needs(e2e.window_menu_bar PROGRAMS openbox xdotool)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_menu_bar
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_menu_bar.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_VERSION})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_menu_bar PROPERTIES COST 23 LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
