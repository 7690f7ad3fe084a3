# Transparent huge pages for the compilers.
#
# Each compile unit of this project touches 0.5 to 3 GB, most of it in GCC's collected heap, which
# GCC maps in pieces of a megabyte or two; clang's large allocations come from the C library's
# mappings. Debian leaves transparent huge pages to the programs that ask for them, and compilers do
# not ask, so every access walks 4 KiB page tables, which costs most under a hypervisor: a batch of
# the vault library took about 6 % less processor time with the advice, 12 % with huge pages for the
# whole machine (docs/ci-budget.md). The build therefore preloads a small library into the commands
# its launcher starts (cmake/huge_pages/huge_pages.c) that gives that advice for each large private
# anonymous mapping, and asks the C library to do the same for its own heap.
#
# Sets QUORV_COMPILER_ENV to the NAME=VALUE settings the compiler launcher passes (empty when the
# option is off, the kernel has no transparent huge pages or refuses them, or the library cannot be
# built). Programs the build makes never see them.

option(QUORV_COMPILER_HUGE_PAGES "Back the compilers' large memory with transparent huge pages" ON)

set(QUORV_COMPILER_ENV)
# The library exists in the build folder only while the build uses it: the clang-tidy gate
# (scripts/run-clang-tidy.sh) preloads it when it is there.
set(quorv_thp_library ${CMAKE_BINARY_DIR}/quorv-huge-pages.so)
set(quorv_thp_wanted OFF)
set(QUORV_THP_MODE_FILE /sys/kernel/mm/transparent_hugepage/enabled)
if(QUORV_COMPILER_HUGE_PAGES AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EXISTS ${QUORV_THP_MODE_FILE})
  file(READ ${QUORV_THP_MODE_FILE} quorv_thp_mode)
  if(NOT quorv_thp_mode MATCHES "\\[never\\]")
    set(quorv_thp_wanted ON)
  endif()
endif()
if(NOT quorv_thp_wanted)
  file(REMOVE ${quorv_thp_library})
else()
  set(quorv_thp_source ${PROJECT_SOURCE_DIR}/cmake/huge_pages/huge_pages.c)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorv_thp_source})
  if(NOT EXISTS ${quorv_thp_library} OR ${quorv_thp_source} IS_NEWER_THAN ${quorv_thp_library})
    execute_process(
      COMMAND ${CMAKE_C_COMPILER} -O2 -Wall -Wextra -Werror -shared -fPIC -o ${quorv_thp_library} ${quorv_thp_source}
      RESULT_VARIABLE quorv_thp_status
      OUTPUT_QUIET ERROR_VARIABLE quorv_thp_error)
    if(NOT quorv_thp_status EQUAL 0)
      file(REMOVE ${quorv_thp_library})
      message(WARNING "The compilers run without huge pages: cmake/huge_pages/huge_pages.c did not build:\n${quorv_thp_error}")
    endif()
  endif()
  if(EXISTS ${quorv_thp_library})
    # Whatever the environment preloads or tunes already stays, after ours.
    set(quorv_preload ${quorv_thp_library})
    if(DEFINED ENV{LD_PRELOAD} AND NOT "$ENV{LD_PRELOAD}" STREQUAL "")
      string(APPEND quorv_preload ":$ENV{LD_PRELOAD}")
    endif()
    set(quorv_tunables glibc.malloc.hugetlb=1)
    if(DEFINED ENV{GLIBC_TUNABLES} AND NOT "$ENV{GLIBC_TUNABLES}" STREQUAL "")
      string(APPEND quorv_tunables ":$ENV{GLIBC_TUNABLES}")
    endif()
    set(QUORV_COMPILER_ENV LD_PRELOAD=${quorv_preload} GLIBC_TUNABLES=${quorv_tunables})
  endif()
endif()
