# The MariaDB streaming benchmark (scripts/bench-db.sh): our driver against the mariadb tool
# and a bare Connector/C loop. Not named bench_*: it needs mariadbd installed.
add_executable(db_bench_mariadb ${CMAKE_CURRENT_LIST_DIR}/mariadb_bench.cpp)
target_link_libraries(db_bench_mariadb PRIVATE quorv_db_mysql quorv_testpeer_mariadb)
