# The MCP endpoint of `quorv_test_devices --headless`, started on the page's MCP settings page on a
# port the system picks, used by a real MCP client (npm @modelcontextprotocol/sdk): initialize,
# tools, a call, ping, a wrong token; a local tab shared with its AI button and its chips; approvals
# rejected and approved in the page's prompt, the approved input typed under its banner; stop.
quorv_test_needs(e2e.mcp_sdk PROGRAMS node chromium)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk PROPERTIES
    LABELS e2e TIMEOUT 300
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
