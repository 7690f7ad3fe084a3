# The real application window under Xvfb with a window manager: every window service called from
# the page, the manifest's window settings, restart, close to the tray and close for good.
quorv_test_needs(e2e.window_services PROGRAMS openbox)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.window_services
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_services.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.window_services PROPERTIES LABELS e2e TIMEOUT 480 RESOURCE_LOCK xvfb_display)
endif()
