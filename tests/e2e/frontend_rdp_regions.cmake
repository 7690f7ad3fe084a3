# The remote desktop's regions drawn pixel-exact in the page at 1080p and 4K, against the real
# application in headless mode and a real freerdp-shadow-cli on an Xvfb display of the test's own.
quorv_test_needs(e2e.frontend_rdp_regions PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/rdp-regions.mjs)
if(QUORV_TEST_NEEDS_MET)
  foreach(size 1920x1080 3840x2160)
    add_test(NAME e2e.frontend_rdp_regions_${size}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_rdp_regions.sh ${size} $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend)
    set_tests_properties(e2e.frontend_rdp_regions_${size} PROPERTIES LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77
      RESOURCE_LOCK e2e_one_at_a_time COST 60)
  endforeach()
endif()
