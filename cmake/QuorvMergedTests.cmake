# Test programs merged into a few larger ones.
#
# Most test programs have one or two files, and each batch of files costs the compiler the same
# start (the precompiled header's load, GoogleTest's and the standard library's templates
# instantiated and generated again) whatever it holds. quorv_unit_test() therefore adds the files of
# an ordinary program (gtest's main, one process per case, no lock of its own, no global test
# environment, no window host or driver of its own) to a merged program of its kind instead
# (quorv_merge_test_program): the same labels, and the same start-up class (whether the entry points
# into the window host and the remote-desktop driver are linked). Its name becomes an alias of the
# merged program, so a later target command on it fails at configure time rather than reaching the
# other programs' files: such a program says OWN_PROGRAM.
#
# Every case is still its own CTest test, with the labels (its folder's included) and the working
# folder it had, named Suite.Case as gtest_discover_tests names it (a parameterised case by its
# index or name, without the printed value): after each link the merged program lists its cases
# with the file each was written in (scripts/discover-merged-tests.py), and each file maps back to
# the folder that named it.
#
# Files of different programs now share a batch and a program: helpers at namespace scope, in an
# anonymous namespace or not, must not share a name with those of another test file.
#
# In the ThreadSanitizer build the programs of the folders that declare it merge apart from the
# others, so its target still builds only theirs; the AddressSanitizer build keeps one program per
# call (quorv_merge_eligible says why).

option(QUORV_MERGE_TEST_PROGRAMS "Merge the ordinary test programs into a few larger ones" ON)

# quorv_merge_group(<out> <labels> <deps>): the merged program that a program of these labels and
# dependencies joins.
function(quorv_merge_group out labels deps)
  set(kind plain)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      quorv_link_closure(${dep} closure)
      list(APPEND closure ${dep})
      if("quorv_desktop" IN_LIST closure OR "quorv_rdp" IN_LIST closure)
        set(kind entries)
        break()
      endif()
    endif()
  endforeach()
  # The ThreadSanitizer build compiles the programs of the folders that declare it (quorv_sanitized,
  # which a folder's list may call after its programs): those merge apart from the others.
  if(QUORV_TSAN)
    file(READ "${CMAKE_CURRENT_LIST_FILE}" list_text)
    string(REGEX MATCH "quorv_sanitized\\([^)]*THREAD[^)]*\\)" declared "${list_text}")
    if(declared)
      string(APPEND kind _sanitized)
    endif()
  endif()
  list(JOIN labels "_" label_key)
  set(${out} quorv_tests_${label_key}_${kind} PARENT_SCOPE)
endfunction()

# quorv_merge_eligible(<out> <merged> <sources> <deps> <definitions>): whether a program of these
# files, dependencies and compile definitions (NAME=VALUE) can join <merged> (the options that rule
# it out are checked by the caller).
function(quorv_merge_eligible out merged sources deps definitions)
  set(${out} FALSE PARENT_SCOPE)
  # AddressSanitizer registers every global of a program (its string literals among them) when it
  # starts, and each case is a start: a case of a merged program started in about 0.12 CPU s against
  # 0.02-0.03 for its own program, more than the merged batches saved.
  if(NOT QUORV_MERGE_TEST_PROGRAMS OR QUORV_SANITIZE)
    return()
  endif()
  # A program that runs the window host or the driver itself starts with their libraries.
  if("quorv_desktop" IN_LIST deps OR "quorv_rdp" IN_LIST deps)
    return()
  endif()
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT EXISTS "${path}")
      # A file the build makes: no test of its own to look at.
      continue()
    endif()
    file(READ "${path}" text)
    # A global environment would start its peer for every other program's cases.
    string(FIND "${text}" "AddGlobalTestEnvironment" at)
    if(NOT at EQUAL -1)
      return()
    endif()
  endforeach()
  # The merged program's files share its definitions: one that another program gives another
  # value keeps a program of its own.
  foreach(definition IN LISTS definitions)
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" macro "${definition}")
    get_property(known GLOBAL PROPERTY QUORV_MERGED_DEFINITION_${merged}_${macro} SET)
    if(known)
      get_property(value GLOBAL PROPERTY QUORV_MERGED_DEFINITION_${merged}_${macro})
      if(NOT value STREQUAL definition)
        return()
      endif()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# quorv_merge_test_program(<name> <merged> <labels> <sources> <deps> <definitions> <includes>
#                          <dependencies>): adds the program's files to <merged>, with its compile
# definitions, include folders and the targets it needs built first, and makes <name> its alias.
function(quorv_merge_test_program name merged labels sources deps definitions includes dependencies)
  if(NOT TARGET ${merged})
    add_executable(${merged})
    quorv_test_code(${merged})
    target_link_libraries(${merged} PRIVATE quorv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    if(merged MATCHES "_entries")
      target_link_libraries(${merged} PRIVATE quorv_program_entries)
    endif()
    set_target_properties(${merged} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/merged)
    # After each link its cases are registered (the map of its files is written once every folder
    # has been read: quorv_finish_merged_tests).
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(base ${PROJECT_BINARY_DIR}/tests/merged/${merged})
    add_custom_command(TARGET ${merged} POST_BUILD
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/discover-merged-tests.py
        --program $<TARGET_FILE:${merged}> --files ${base}.files --out ${base}_tests.cmake --timeout 300
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY QUORV_MERGED_PROGRAMS ${merged})
    set_property(GLOBAL PROPERTY QUORV_MERGED_LABELS_${merged} "${labels}")
  endif()
  set(absolute "")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE)
    list(APPEND absolute "${path}")
    # Each file maps back to the folder that named it: its labels and its working folder.
    set_property(GLOBAL APPEND PROPERTY QUORV_MERGED_FILES_${merged}
      "${path}|${CMAKE_CURRENT_SOURCE_DIR}|${CMAKE_CURRENT_BINARY_DIR}")
  endforeach()
  target_sources(${merged} PRIVATE ${absolute})
  target_link_libraries(${merged} PRIVATE ${deps})
  foreach(definition IN LISTS definitions)
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" macro "${definition}")
    get_property(known GLOBAL PROPERTY QUORV_MERGED_DEFINITION_${merged}_${macro} SET)
    if(NOT known)
      set_property(GLOBAL PROPERTY QUORV_MERGED_DEFINITION_${merged}_${macro} "${definition}")
      target_compile_definitions(${merged} PRIVATE "${definition}")
    endif()
  endforeach()
  foreach(folder IN LISTS includes)
    get_filename_component(folder "${folder}" ABSOLUTE)
    target_include_directories(${merged} PRIVATE "${folder}")
    set_property(GLOBAL APPEND PROPERTY QUORV_MERGED_INCLUDES_${merged} "${folder}")
  endforeach()
  if(dependencies)
    add_dependencies(${merged} ${dependencies})
  endif()
  add_executable(${name} ALIAS ${merged})
  if("unit" IN_LIST labels)
    set_property(DIRECTORY APPEND PROPERTY QUORV_UNIT_TEST_PROGRAMS ${merged})
  endif()
endfunction()

# The labels CTest gives a test defined in <dir>: those of the folder and of each folder above it
# up to the project's root.
function(quorv_folder_labels dir out)
  set(labels "")
  while(TRUE)
    get_property(own DIRECTORY "${dir}" PROPERTY LABELS)
    list(APPEND labels ${own})
    if(dir STREQUAL PROJECT_SOURCE_DIR OR dir STREQUAL "/")
      break()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  list(REMOVE_DUPLICATES labels)
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# A file that finds a header of another test folder through the include path would take the first
# folder's header of that name: the include folders that the merged programs' files name
# (INCLUDES) may not hold two headers of one name.
function(quorv_check_merged_includes merged)
  get_property(folders GLOBAL PROPERTY QUORV_MERGED_INCLUDES_${merged})
  list(REMOVE_DUPLICATES folders)
  set(seen "")
  foreach(folder IN LISTS folders)
    file(GLOB headers RELATIVE "${folder}" "${folder}/*.hpp" "${folder}/*.h")
    foreach(header IN LISTS headers)
      if(DEFINED where_${header})
        message(FATAL_ERROR "${merged}: ${header} is in both ${where_${header}} and ${folder}, which its "
          "programs name as include folders; rename one, or give one program OWN_PROGRAM")
      endif()
      set(where_${header} "${folder}")
    endforeach()
  endforeach()
endfunction()

# Called once every folder has been read (deferred to the end of the top-level folder): each merged
# program's map of files, and the file that includes its cases into CTest's list.
function(quorv_finish_merged_tests)
  get_property(programs GLOBAL PROPERTY QUORV_MERGED_PROGRAMS)
  if(NOT programs)
    return()
  endif()
  foreach(merged IN LISTS programs)
    get_property(labels GLOBAL PROPERTY QUORV_MERGED_LABELS_${merged})
    get_property(files GLOBAL PROPERTY QUORV_MERGED_FILES_${merged})
    set(map "")
    foreach(entry IN LISTS files)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 path)
      list(GET parts 1 source_dir)
      list(GET parts 2 binary_dir)
      quorv_folder_labels("${source_dir}" folder_labels)
      set(all ${labels} ${folder_labels})
      list(REMOVE_DUPLICATES all)
      list(JOIN all "," joined)
      string(APPEND map "${path}\t${binary_dir}\t${joined}\n")
    endforeach()
    set(base ${PROJECT_BINARY_DIR}/tests/merged/${merged})
    file(WRITE ${base}.files "${map}")
    quorv_check_merged_includes(${merged})
    file(WRITE ${base}_include.cmake
      "if(EXISTS \"${base}_tests.cmake\")\n  include(\"${base}_tests.cmake\")\nelse()\n"
      "  add_test(${merged}_NOT_BUILT ${merged}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
  endforeach()
endfunction()

if(QUORV_MERGE_TEST_PROGRAMS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorv_finish_merged_tests)
endif()
