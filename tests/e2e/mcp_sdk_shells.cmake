# The MCP endpoint of `quorv_test_devices --headless` against a real MCP client (npm
# @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish: under auto_safe the forms
# each shell reads its own way (a backslash-line break, braces, globs over files named like
# options, quotes) and the user's credential files are asked and make no file; under auto every
# spelling of a tree deletion, an emptied file and what cannot be read without running it is asked.
quorv_test_needs(e2e.mcp_sdk_shells PROGRAMS node chromium bash dash zsh fish)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk_shells
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_shells.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk_shells PROPERTIES PROCESSORS 1 COST 90
    LABELS e2e TIMEOUT 900
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
