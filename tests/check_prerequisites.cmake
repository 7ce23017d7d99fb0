# SPDX-License-Identifier: MIT
# The checks' Debian packages have one list, tests/prerequisites, which
# .ci/run installs and the release test makes its chroots with: HACKING.md's
# prerequisites must name each of them, if only in the cross test's row,
# and no other but the cross test's own, which it installs itself, and the
# release test's, which .ci/run lists itself. None of them may be a
# versioned clang or llvm, which one release has and the next has not.
#   cmake -DSOURCE_DIR=DIR -P check_prerequisites.cmake

cmake_policy(VERSION 3.25)

set(package_name "^[a-z0-9][a-z0-9+.-]+$")
set(versioned "(clang|llvm|lld|lldb)[a-z0-9+.-]*-[0-9]+")

file(STRINGS "${SOURCE_DIR}/tests/prerequisites" lines)
set(listed)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  elseif(NOT line MATCHES "${package_name}")
    message(FATAL_ERROR "tests/prerequisites: not one package name a line: ${line}")
  endif()
  list(APPEND listed "${line}")
endforeach()

# The section, from its heading to the next; its semicolons and brackets,
# which CMake's lists take for their own, made spaces.
file(READ "${SOURCE_DIR}/HACKING.md" guide)
string(FIND "${guide}" "\n## Prerequisites\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "HACKING.md: no section ## Prerequisites")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${guide}" ${start} -1 section)
string(FIND "${section}" "\n## " end)
string(SUBSTRING "${section}" 0 ${end} section)
string(REGEX REPLACE "[][;]" " " section "${section}")
string(REPLACE "\n" ";" section "${section}")

# The packages of the apt-get line, and of each row of the table: the names
# in backquotes of its second cell, but in parentheses, which name the
# commands that a package holds.
set(named)
set(cross)
set(release)
foreach(line IN LISTS section)
  if(line MATCHES "^apt-get install (.*)$")
    string(REGEX MATCHALL "[^ ]+" packages "${CMAKE_MATCH_1}")
    list(APPEND named ${packages})
  elseif(line MATCHES "^\\| `([^`]*)` \\| (.*) \\|$")
    set(target "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "\\([^)]*\\)" "" cell "${CMAKE_MATCH_2}")
    string(REGEX MATCHALL "`[^` ]+`" quoted "${cell}")
    string(REPLACE "`" "" quoted "${quoted}")
    list(FILTER quoted INCLUDE REGEX "${package_name}")
    if(target STREQUAL "tests/cross_test.sh")
      list(APPEND cross ${quoted})
    elseif(target STREQUAL "tests/release_test.sh")
      list(APPEND release ${quoted})
    else()
      list(APPEND named ${quoted})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES named)

set(faults)
foreach(package IN LISTS listed named cross release)
  if(package MATCHES "${versioned}")
    list(APPEND faults "${package} is a versioned clang or llvm: name the unversioned package")
  endif()
endforeach()
foreach(package IN LISTS listed)
  if(NOT package IN_LIST named AND NOT package IN_LIST cross)
    list(APPEND faults "HACKING.md's prerequisites do not name ${package}, which tests/prerequisites lists")
  endif()
endforeach()
foreach(package IN LISTS named)
  if(NOT package IN_LIST listed)
    list(APPEND faults "HACKING.md's prerequisites name ${package}, which tests/prerequisites does not list")
  endif()
endforeach()
if(faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
