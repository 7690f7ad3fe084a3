# The MCP endpoint of `quorv_test_devices --headless` against a real MCP client (npm
# @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish whose start-up files define
# an alias and a function: a command typed unasked runs the program, not the user's alias or
# function; nothing goes unasked at the user's continuation line, into a program that prints the
# paste mark and a prompt of its own, or into a terminal that hides its input.
quorv_test_needs(e2e.mcp_sdk_prompt PROGRAMS node chromium bash dash zsh fish)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk_prompt
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_prompt.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk_prompt PROPERTIES PROCESSORS 1 COST 90
    LABELS e2e TIMEOUT 900
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
