# The nine languages against the real application in headless mode: no raw key and no English left
# in the shell and the settings dialog, no text cut in the wizard and the settings dialog in German
# and Russian, and a picture of the dialog in Chinese (drawn with the CJK font of the test packages).
quorv_test_needs(e2e.frontend_languages PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/languages.mjs /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_languages
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/languages.mjs)
  set_tests_properties(e2e.frontend_languages PROPERTIES PROCESSORS 1 COST 50 LABELS e2e TIMEOUT 600)
endif()
