# The remote desktop view against the real headless application, with the test answering the
# remote-desktop commands and streaming frame messages to the view itself.
quorv_test_needs(e2e.frontend_desktop_view PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/desktop-view.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_desktop_view
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_app.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/desktop-view.mjs)
  set_tests_properties(e2e.frontend_desktop_view PROPERTIES COST 22 LABELS e2e TIMEOUT 480)
endif()
