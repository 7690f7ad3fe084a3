# Helpers shared by every module folder.
#
# quorv_module(<name> SOURCES ... [DEPS ...])
#   A static library `quorv_<name>` for one subsystem folder. Its include root is src/,
#   so headers are included as "<folder>/<header>.hpp".
# quorv_unit_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable (with gtest's main unless NO_MAIN) whose cases are registered one by one with CTest
#   (label "unit" unless LABELS says otherwise), each with its own HOME and XDG folders.

function(quorv_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quorv_${name} STATIC ${M_SOURCES})
  target_include_directories(quorv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quorv_${name} PUBLIC ${M_DEPS})
endfunction()

function(quorv_unit_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} quorv_testsupport GTest::gtest GTest::gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120)
endfunction()
