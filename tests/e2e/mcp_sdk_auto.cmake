# Mode auto of the MCP endpoint of `quorv_test_devices --headless` against a real MCP client (npm
# @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish: code piped into a shell or
# handed to python3 or perl, and git -C DIR reset --hard, clean, checkout --, tar --remove-files and
# sqlite3 DELETE are asked (named Unknown or Destructive) and leave their markers; mkdir, uptime,
# df and git status are typed unasked.
quorv_test_needs(e2e.mcp_sdk_auto PROGRAMS node chromium bash dash zsh fish git python3 perl sqlite3)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk_auto
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_auto.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk_auto PROPERTIES PROCESSORS 1 COST 90
    LABELS e2e TIMEOUT 900
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
