# The MCP endpoint of `quorv_test_devices --headless` against a real MCP client (npm
# @modelcontextprotocol/sdk) and a real bash 5 tab: a table of commands under auto_safe (benign
# ones typed unasked, every escape asked before anything is typed), redaction of what bash prints
# first, the Host/Origin check, the refused event stream, idle strangers that cannot keep the agent
# out, and the banner's escapes. The commands go to two back ends at once (each its own page in one
# Chromium), so the run waits out the server's send-rate window once, not three times.
quorv_test_needs(e2e.mcp_sdk_guard PROGRAMS node chromium bash)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk_guard
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_guard.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk_guard PROPERTIES PROCESSORS 1 COST 90
    LABELS e2e TIMEOUT 600
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
