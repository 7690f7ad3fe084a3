# The Backup and Sync settings pages and the Import backup dialog against the real application.
find_program(NODE_PROGRAM node)
find_program(CHROMIUM_PROGRAM chromium)
if(NODE_PROGRAM AND CHROMIUM_PROGRAM AND EXISTS ${PROJECT_SOURCE_DIR}/frontend/e2e/backup-sync.mjs)
  add_test(NAME e2e.frontend_backup_sync
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frontend_backup_sync.sh $<TARGET_FILE:quorv_test_devices>
      ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/peers/turso_platform.py)
  set_tests_properties(e2e.frontend_backup_sync PROPERTIES LABELS e2e TIMEOUT 600)
endif()
