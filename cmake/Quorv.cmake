# Helpers shared by every module folder.
#
# quorv_module(<name> SOURCES ... [DEPS ...])
#   A static library `quorv_<name>` for one subsystem folder. Its include root is src/,
#   so headers are included as "<folder>/<header>.hpp". Its files compile in batches (quorv_unity),
#   each starting from the libraries' precompiled header (quorv_use_pch).
# quorv_unit_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable (with gtest's main unless NO_MAIN) whose cases are registered one by one with CTest
#   (label "unit" unless LABELS says otherwise), each with its own HOME and XDG folders. Every case also
#   carries the name of its test folder as a label (tests/unit/vault -> "vault"), so presets and
#   `ctest -L` pick a module's tests, and new test folders join those selections without edits.
#   A folder's unit-test programs are recorded in its directory, for the sanitizer targets
#   (quorv_sanitized, quorv_sanitizer_target).
#   Its files compile in batches (quorv_unity), each starting from the test programs' precompiled
#   header (quorv_use_pch). A program that reaches the window host or the remote-desktop driver only
#   through other code links the program's entry points into them (quorv_link_program_entries).
#   DEFINITIONS (NAME=VALUE), INCLUDES (folders) and DEPENDS (targets built first) are the program's
#   own compile definitions, include folders and dependencies. An ordinary program's files join a
#   merged program of its kind (cmake/QuorvMergedTests.cmake) and its name becomes that program's
#   alias; OWN_PROGRAM keeps a program of its own, for one that later target commands name.

# A test program of the optimised build links without the debug information of its objects: the
# linker then merges none of their debug sections and takes about a quarter of the time, while the
# code and the libraries' objects are the same. Turn it on to debug a test program with line numbers.
option(QUORV_TEST_DEBUG_INFO "Keep debug information in the optimised build's test programs" OFF)

# Test code in the optimised build: -Og takes about a fifth less compiler time than -O1 (and -O1 a
# fifth less than -O2). GCC's maybe-uninitialized analysis is unreliable at -Og (it reports
# libstdc++'s own std::function members inside std::regex); the libraries keep that warning. Test
# code writes no debug information the linker would only strip again (-g0, about 5 % of its
# compiler time), unless QUORV_TEST_DEBUG_INFO keeps it.
set(QUORV_TEST_CODE_OPTIONS
  $<$<CONFIG:RelWithDebInfo>:-Og>
  $<$<AND:$<CONFIG:RelWithDebInfo>,$<NOT:$<BOOL:${QUORV_TEST_DEBUG_INFO}>>>:-g0>
  $<$<AND:$<CONFIG:RelWithDebInfo>,$<CXX_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized>)

include(${CMAKE_CURRENT_LIST_DIR}/QuorvPch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvMergedTests.cmake)

option(QUORV_UNITY_BUILD "Compile each library's and test program's files in batches" ON)
set(QUORV_UNITY_BATCH 16 CACHE STRING "Files per batch of a library's unity build (0: the whole library)")
# Test files are small and share most of what they instantiate (GoogleTest, the standard library,
# the fixtures): in batches of 32 instead of 16 that shared code is generated half as often, about
# 8 % less compiler time for the merged test programs.
set(QUORV_TEST_UNITY_BATCH 32 CACHE STRING "Files per batch of a test program's or test library's unity build")

# Files compile in batches: the headers every file of a folder shares (Asio, Boost.JSON, fmt, the
# standard library) are parsed, and their templates instantiated, once per batch instead of once per
# file, which more than halves a cold build. Helpers in a file's anonymous namespace must not share
# a name with another file's of the same library or program. A batch includes the files, so GCC
# would take a coroutine frame over a type of a file's anonymous namespace for one from a header
# (-Wsubobject-linkage), which is only noise here.
function(quorv_unity target batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QUORV_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${batch})
  if(QUORV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# quorv_unity_side(<target> <side> <files>...)
#   For a library whose program and loadable module each take only the objects they reach from its
#   archive (the window host, the remote-desktop driver): its files compile in batches by the side
#   that links them, one batch per side (UNITY_GROUP), so that no batch carries the module's side
#   into the program. A file named under no side compiles alone.
function(quorv_unity_side target side)
  quorv_unity(${target} ${QUORV_UNITY_BATCH})
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${side})
endfunction()

function(quorv_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quorv_${name} STATIC ${M_SOURCES})
  target_include_directories(quorv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quorv_${name} PUBLIC ${M_DEPS})
  quorv_unity(quorv_${name} ${QUORV_UNITY_BATCH})
  quorv_use_pch(quorv_${name} LIBRARY)
endfunction()

# quorv_test_code(<target>)
#   Compiles a test program, or a static library that only test programs link (peers, fixtures,
#   test support), as test code: in batches, from the test programs' precompiled header, and at -Og
#   in the optimised build (QUORV_TEST_CODE_OPTIONS), while the libraries under test keep the
#   build's own optimisation. Such a library is position-independent for an executable, as the
#   precompiled header is.
function(quorv_test_code target)
  quorv_unity(${target} ${QUORV_TEST_UNITY_BATCH})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE)
    # The header is made with GoogleTest's definitions.
    target_link_libraries(${target} PRIVATE GTest::gtest)
  endif()
  quorv_use_pch(${target} TEST)
  target_compile_options(${target} PRIVATE ${QUORV_TEST_CODE_OPTIONS})
  if(type STREQUAL "EXECUTABLE" AND NOT QUORV_TEST_DEBUG_INFO)
    target_link_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:LINKER:--strip-debug>)
  endif()
endfunction()

# quorv_link_closure(<target> <out>)
#   Every target that <target> links, directly or through the targets it links.
function(quorv_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${current} ${property})
      if(NOT items)
        continue()
      endif()
      foreach(item IN LISTS items)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(TARGET ${item} AND NOT item IN_LIST seen)
          list(APPEND seen ${item})
          list(APPEND queue ${item})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# A test program that reaches the window host (GTK, WebKitGTK) or the remote-desktop driver
# (FreeRDP) only through other code, the command layer's, links the program's own entry points
# into them (src/app/lazy_*.cpp), as the program does: it then starts without those libraries
# (about a tenth of the start-up time: a case runs in its own process). The entry points open the
# module beside the running program, which a test program has not, so one that runs the window
# host or the driver itself names quorv_desktop or quorv_rdp in its DEPS and links their code.
function(quorv_link_program_entries name deps)
  if("quorv_desktop" IN_LIST deps OR "quorv_rdp" IN_LIST deps)
    return()
  endif()
  quorv_link_closure(${name} closure)
  if("quorv_desktop" IN_LIST closure OR "quorv_rdp" IN_LIST closure)
    target_link_libraries(${name} PRIVATE quorv_program_entries)
  endif()
endfunction()

function(quorv_unit_test name)
  cmake_parse_arguments(T "NO_MAIN;ONE_PROCESS;OWN_PROGRAM" "RESOURCE_LOCK"
    "SOURCES;DEPS;LABELS;DEFINITIONS;INCLUDES;DEPENDS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # The folder label is a directory label: gtest_discover_tests flattens a list of labels.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_property(folder_labels DIRECTORY PROPERTY LABELS)
  if(NOT folder IN_LIST folder_labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${folder})
  endif()
  if(NOT T_NO_MAIN AND NOT T_ONE_PROCESS AND NOT T_OWN_PROGRAM AND NOT T_RESOURCE_LOCK)
    quorv_merge_group(merged "${T_LABELS}" "${T_DEPS}")
    quorv_merge_eligible(eligible ${merged} "${T_SOURCES}" "${T_DEPS}" "${T_DEFINITIONS}")
    if(eligible)
      quorv_merge_test_program(${name} ${merged} "${T_LABELS}" "${T_SOURCES}" "${T_DEPS}" "${T_DEFINITIONS}"
        "${T_INCLUDES}" "${T_DEPENDS}")
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  quorv_test_code(${name})
  target_link_libraries(${name} PRIVATE ${T_DEPS} quorv_testsupport GTest::gtest GTest::gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  quorv_link_program_entries(${name} "${T_DEPS}")
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_INCLUDES)
    target_include_directories(${name} PRIVATE ${T_INCLUDES})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if("unit" IN_LIST T_LABELS)
    set_property(DIRECTORY APPEND PROPERTY QUORV_UNIT_TEST_PROGRAMS ${name})
  endif()
  # A case's peers may take a minute each to start on a loaded machine, and its waits half a minute
  # or more: the time limit leaves their own bounds room to expire and say what was missing.
  # RESOURCE_LOCK: the cases share something outside the test (a file of the login user's home)
  # and run one at a time.
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # ONE_PROCESS: the program runs as one test, all its cases in one process, so a peer that takes
  # seconds to start (a database server) starts once for the program and not once per case.
  if(T_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 900 ${lock})
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ${lock})
endfunction()

# quorv_sanitized(ADDRESS | THREAD ...)
#   Declares, in a test folder's CMakeLists.txt, that the folder's unit tests run under the
#   AddressSanitizer + UBSan preset (ADDRESS), the ThreadSanitizer preset (THREAD), or both. The
#   folder's tests get the label "asan" or "tsan", which the preset's run selects, and the preset's
#   build target (quorv_sanitizer_target) builds the folder's unit-test programs. No list elsewhere
#   names the folders.
function(quorv_sanitized)
  if(NOT ARGN)
    message(FATAL_ERROR "quorv_sanitized() takes ADDRESS, THREAD or both")
  endif()
  foreach(kind IN LISTS ARGN)
    if(kind STREQUAL "ADDRESS")
      set(label asan)
    elseif(kind STREQUAL "THREAD")
      set(label tsan)
    else()
      message(FATAL_ERROR "quorv_sanitized(): ${kind} is neither ADDRESS nor THREAD")
    endif()
    set_property(DIRECTORY APPEND PROPERTY LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY QUORV_SANITIZED_FOLDERS_${label} ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()
endfunction()

# quorv_sanitizer_target(<target> <asan|tsan>)
#   A target that builds the unit-test programs of every folder that declared the sanitizer with
#   quorv_sanitized(); called once every test folder has been read.
function(quorv_sanitizer_target target label)
  add_custom_target(${target})
  get_property(folders GLOBAL PROPERTY QUORV_SANITIZED_FOLDERS_${label})
  foreach(folder IN LISTS folders)
    get_property(programs DIRECTORY ${folder} PROPERTY QUORV_UNIT_TEST_PROGRAMS)
    if(programs)
      add_dependencies(${target} ${programs})
    endif()
  endforeach()
endfunction()

# quorv_test_needs(<test> [LABEL <label>] [PROGRAMS <name>...] [FILES <path>...])
#   Looks each program up (find_program into <NAME>_PROGRAM, e.g. ssh-keygen -> SSH_KEYGEN_PROGRAM,
#   also in /usr/sbin and /sbin) and checks that each file exists; QUORV_TEST_NEEDS_MET in the
#   caller says whether all are there, so the caller registers <test> only then. When one is missing
#   and the configure runs under CI (the environment variable CI set, not "0" or "false"), <test> is
#   registered here instead (label LABEL, "e2e" by default) as a test that fails and names what is
#   missing: CI installs every program that the tests use (scripts/debian-packages.txt), and a test
#   left out there would pass unseen.
function(quorv_test_needs test)
  cmake_parse_arguments(N "" "LABEL" "PROGRAMS;FILES" ${ARGN})
  if(NOT N_LABEL)
    set(N_LABEL e2e)
  endif()
  set(missing "")
  foreach(program IN LISTS N_PROGRAMS)
    string(TOUPPER "${program}" variable)
    string(MAKE_C_IDENTIFIER "${variable}_PROGRAM" variable)
    find_program(${variable} ${program} PATHS /usr/sbin /sbin)
    if(NOT ${variable})
      list(APPEND missing "the program ${program}")
    endif()
  endforeach()
  foreach(file IN LISTS N_FILES)
    if(NOT EXISTS "${file}")
      list(APPEND missing "${file}")
    endif()
  endforeach()
  if(NOT missing)
    set(QUORV_TEST_NEEDS_MET TRUE PARENT_SCOPE)
    return()
  endif()
  set(QUORV_TEST_NEEDS_MET FALSE PARENT_SCOPE)
  list(JOIN missing ", " what)
  set(ci "$ENV{CI}")
  if(ci AND NOT ci STREQUAL "0" AND NOT ci STREQUAL "false")
    message(WARNING "${test} cannot run: ${what} is missing; under CI it is registered as a failing test")
    add_test(NAME ${test}
      COMMAND sh -c "echo \"$1\" >&2; exit 1" sh
        "${test} cannot run: ${what} is missing, and a CI run must have it (./quorv.sh deps installs it)")
    set_tests_properties(${test} PROPERTIES LABELS ${N_LABEL} TIMEOUT 30)
  else()
    message(STATUS "${test} is left out: ${what} is missing")
  endif()
endfunction()
