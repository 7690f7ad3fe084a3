# The Redis scan benchmark (scripts/bench-db.sh): SCAN of a populated server through our RESP
# client against `redis-cli --scan`. Not named bench_*: it needs redis-server installed.
add_executable(db_bench_redis ${CMAKE_CURRENT_LIST_DIR}/redis_bench.cpp)
target_link_libraries(db_bench_redis PRIVATE quorv_db_redis quorv_testpeer_redis quorv_runtime)
