target_link_libraries(${name} PRIVATE quorv_records Boost::json)
