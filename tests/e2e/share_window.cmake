# The real window under Xvfb: it has no WebRTC, so the sharing chip and dialog say it cannot share.
quorv_test_needs(e2e.share_window PROGRAMS openbox Xvfb)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.share_window
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/share_window.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # One X server test at a time: each runs a window and its web processes, heavy beside each other.
  set_tests_properties(e2e.share_window PROPERTIES LABELS e2e TIMEOUT 420 RESOURCE_LOCK xvfb_display)
endif()
