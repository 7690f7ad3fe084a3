# Passphrase questions of the password manager over the page's WebSocket, against the real
# application in headless mode, the stand-in Passbolt client, a fake logind on a private system bus
# and a wall clock moved alone by libfaketime (a suspend).
find_file(LIBFAKETIME_LIBRARY libfaketime.so.1 PATHS /usr/lib/x86_64-linux-gnu/faketime /usr/lib/faketime)
set(quorv_faketime ${LIBFAKETIME_LIBRARY})
if(NOT LIBFAKETIME_LIBRARY)
  set(quorv_faketime "libfaketime.so.1 (libfaketime)")
endif()
quorv_test_needs(e2e.pwmanager_unlock PROGRAMS node chromium FILES ${quorv_faketime})
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.pwmanager_unlock
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/pwmanager_unlock.sh $<TARGET_FILE:quorv_test_devices>
            ${PROJECT_SOURCE_DIR}/frontend ${PROJECT_SOURCE_DIR}/tests/integration/lockwatch/fake_logind.py
            ${PROJECT_SOURCE_DIR}/tests/peers/fake_passbolt/passbolt ${LIBFAKETIME_LIBRARY})
  set_tests_properties(e2e.pwmanager_unlock PROPERTIES LABELS e2e TIMEOUT 420)
endif()
