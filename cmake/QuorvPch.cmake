# Precompiled headers: the third-party headers that most files include (the standard library's
# common headers, Boost.JSON, Boost.Describe, fmt, the parts of Asio that the coroutines, sockets and
# timers use) take a few seconds to parse in every batch of every library and test program. They are
# compiled once for the libraries and once for the test programs (which add GoogleTest, and compile
# as executables at their own -O level), and each target of that kind starts its files from the
# result.
#
# Asio's error header defines objects whose initialisers call its compiled part, so every target
# that starts from the header links quorv_asio (src/runtime), whether or not it uses Asio itself.
# <filesystem> stays out: it brings std::quoted, which an unqualified call of a file's own quoted()
# would find by argument-dependent lookup.
#
# GCC uses a precompiled header only when the macros it mentions are defined as when it was made:
# the few that the Boost, fmt and thread targets define for their users are defined for every file
# (they change nothing on this platform), so that every target can share it. -Winvalid-pch, an
# error with -Werror, says when a file could not use it.
#
# The command areas' libraries (src/ipc) start from a third one: the libraries' headers and the
# command layer's own that nearly every file of an area includes (the application state, and through
# it the vault, the identity, the prompts and the SSH connections; the records; the runtime), which
# took several seconds to parse and instantiate in each area's batch (quorv_pch_commands_host).
#
# quorv_use_pch(<target> LIBRARY|TEST|COMMANDS)

option(QUORV_PCH "Precompile the common third-party headers once for the libraries and once for the tests" ON)

set(QUORV_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional>
  <span> <sstream> <string> <string_view> <thread> <variant> <vector>
  <boost/json/object.hpp> <boost/json/parse.hpp> <boost/json/serialize.hpp> <boost/json/value.hpp>
  <boost/describe/class.hpp>
  <fmt/format.h>
  <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/buffer.hpp> <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp>
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp>
  <boost/asio/redirect_error.hpp> <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp>
  <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp> <boost/asio/write.hpp>)

# Defined for every file: the macros the headers above mention, as their targets define them.
macro(quorv_pch_definitions)
  if(QUORV_PCH)
    add_compile_definitions(BOOST_CONTAINER_DYN_LINK BOOST_CONTAINER_NO_LIB BOOST_JSON_DYN_LINK FMT_SHARED)
    add_compile_options(-pthread)
  endif()
endmacro()

# The two targets that compile the headers; called once the packages are found.
function(quorv_pch_hosts)
  if(NOT QUORV_PCH)
    return()
  endif()
  add_library(quorv_pch_library OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/host.cpp)
  target_precompile_headers(quorv_pch_library PRIVATE ${QUORV_PCH_HEADERS})
  if(QUORV_BUILD_TESTS)
    # Compiled as quorv_unit_test compiles the test programs: position-independent for an
    # executable, and with the test code's optimisation (QUORV_TEST_CODE_OPTIONS).
    add_library(quorv_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/host.cpp)
    set_target_properties(quorv_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(quorv_pch_test PRIVATE -fPIE ${QUORV_TEST_CODE_OPTIONS})
    target_link_libraries(quorv_pch_test PRIVATE GTest::gtest)
    # Most test files read and write files and wait on threads' results; no test file has a quoted()
    # of its own that <filesystem>'s std::quoted could take over.
    target_precompile_headers(quorv_pch_test PRIVATE ${QUORV_PCH_HEADERS} <filesystem> <fstream> <future>
                                                     <gtest/gtest.h>)
  endif()
endfunction()

set(QUORV_PCH_COMMAND_HEADERS
  state/app_state.hpp core/result.hpp records/records.hpp records/reader.hpp records/writer.hpp
  records/event.hpp records/json_text.hpp records/text_source.hpp runtime/runtime.hpp runtime/spawn.hpp
  runtime/blocking_job.hpp runtime/deadline.hpp dispatch/call.hpp dispatch/origin.hpp dispatch/secret_text.hpp)

# The target that compiles the command areas' header, with the usage requirements of the libraries
# whose headers it holds; called where those libraries are known (src/ipc).
function(quorv_pch_commands_host)
  if(NOT QUORV_PCH)
    return()
  endif()
  add_library(quorv_pch_commands OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/host.cpp)
  target_link_libraries(quorv_pch_commands PRIVATE ${ARGN})
  list(TRANSFORM QUORV_PCH_COMMAND_HEADERS PREPEND "${PROJECT_SOURCE_DIR}/src/" OUTPUT_VARIABLE headers)
  target_precompile_headers(quorv_pch_commands PRIVATE ${QUORV_PCH_HEADERS} ${headers})
endfunction()

function(quorv_use_pch target kind)
  if(NOT QUORV_PCH)
    return()
  endif()
  target_link_libraries(${target} PRIVATE quorv_asio)
  if(kind STREQUAL "TEST")
    target_precompile_headers(${target} REUSE_FROM quorv_pch_test)
  elseif(kind STREQUAL "COMMANDS")
    # A library made by quorv_module already starts from the libraries' header: this one replaces it.
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM quorv_pch_commands)
  else()
    target_precompile_headers(${target} REUSE_FROM quorv_pch_library)
  endif()
endfunction()
