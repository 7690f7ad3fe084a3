# The remote desktop's regions drawn pixel-exact in the real window (GTK + WebKitGTK under Xvfb) at
# 1080p and 4K, against a real freerdp-shadow-cli on an Xvfb display of the test's own.
quorv_test_needs(e2e.window_rdp_regions PROGRAMS openbox xdotool Xvfb freerdp-shadow-cli)
if(QUORV_TEST_NEEDS_MET)
  foreach(size 1920x1080 3840x2160)
    add_test(NAME e2e.window_rdp_regions_${size}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_rdp_regions.sh ${size} $<TARGET_FILE:quorv> ${CMAKE_CURRENT_LIST_DIR})
    # One X server test at a time: each runs a window and its web processes, heavy beside each other.
    set_tests_properties(e2e.window_rdp_regions_${size} PROPERTIES LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77
      RESOURCE_LOCK xvfb_display COST 60)
  endforeach()
endif()
