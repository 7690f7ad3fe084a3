# The MCP endpoint of `quorv_test_devices --headless` against a real MCP client (npm
# @modelcontextprotocol/sdk): tool arguments outside a tool's input schema are refused with -32602
# naming the member before anything runs, and a batch is bounded in length and answer (20,000
# tools/list are answered with one error, and the back end's memory stays where it was).
quorv_test_needs(e2e.mcp_sdk_bounds PROGRAMS node chromium)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk_bounds
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_bounds.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk_bounds PROPERTIES
    LABELS e2e TIMEOUT 300
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
