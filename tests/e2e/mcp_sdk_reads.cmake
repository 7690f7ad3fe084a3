# The MCP endpoint of `quorv_test_devices --headless` against a real MCP client (npm
# @modelcontextprotocol/sdk) on local tabs of bash, dash, zsh and fish under auto_safe: reads of the
# home folder (credentials no list names), other processes' command lines, and a link or a FIFO in
# /var/log are asked and leak nothing to read_output; uptime, df -h, ls -la /etc, cat
# /etc/os-release, tail of a log and ps with columns that leave arguments out still type unasked;
# what the user prints reaches the agent masked.
quorv_test_needs(e2e.mcp_sdk_reads PROGRAMS node chromium bash dash zsh fish)
if(QUORV_TEST_NEEDS_MET)
  add_test(NAME e2e.mcp_sdk_reads
    COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/mcp_sdk_reads.mjs $<TARGET_FILE:quorv_test_devices>)
  set_tests_properties(e2e.mcp_sdk_reads PROPERTIES PROCESSORS 1 COST 90
    LABELS e2e TIMEOUT 900
    ENVIRONMENT "QUORV_FRONTEND_DIR=${PROJECT_SOURCE_DIR}/frontend;QUORV_CHROMIUM=${CHROMIUM_PROGRAM}")
endif()
