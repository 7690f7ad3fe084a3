# German, Russian and Greek at 1280×800 against the real application in headless mode (the stand-in
# tofu of tests/peers, the DevOps tools on): on the start page with every sidebar section, a local
# terminal tab, the DevOps pages and their dialogs, every settings page and the session and vault
# dialogs, no text is cut and no button label wraps.
quorv_test_needs(e2e.frontend_texts_fit PROGRAMS node chromium
  FILES ${PROJECT_SOURCE_DIR}/frontend/e2e/texts-fit.mjs)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.frontend_texts_fit
    COMMAND ${CMAKE_COMMAND} -E env FAKE_TOFU=${PROJECT_SOURCE_DIR}/tests/peers/fake_tofu.py
      ${CMAKE_CURRENT_LIST_DIR}/frontend_checks.sh $<TARGET_FILE:quorv> ${PROJECT_SOURCE_DIR}/frontend
      e2e/texts-fit.mjs)
  set_tests_properties(e2e.frontend_texts_fit PROPERTIES PROCESSORS 1 COST 50 LABELS e2e TIMEOUT 900)
endif()
