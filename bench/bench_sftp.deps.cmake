target_link_libraries(bench_sftp PRIVATE quorv_sftp quorv_ssh_client quorv_ssh_userauth quorv_testpeers quorv_runtime
                      quorv_testapp quorv_ipc_sftp_transfer)
