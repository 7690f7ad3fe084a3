# Details of several screens against the real application in headless Chromium: the focus Settings
# opens with, the Password managers page's install advice on Linux, default tab titles across a
# language switch, and the New connection dialog's buttons in the nine languages.
quorv_test_needs(e2e.frontend_screen_details PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/screen-details.mjs /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_screen_details
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/screen-details.mjs)
  set_tests_properties(e2e.frontend_screen_details PROPERTIES LABELS e2e TIMEOUT 600)
endif()
