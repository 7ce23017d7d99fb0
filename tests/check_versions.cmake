# SPDX-License-Identifier: MIT
# The release is the newest entry of the Debian changelog: the project's
# version, and the manual page's header with its version and date, must be
# that entry's; and no file but the changelog itself and the benchmark's
# records (history, both) may still give the version of the entry before
# it, the previous release. Each place that lags is named.
#   cmake -DVERSION=X.Y.Z -DSOURCE_DIR=DIR -P check_versions.cmake

cmake_policy(VERSION 3.25)

file(STRINGS "${SOURCE_DIR}/debian/changelog" changelog)
set(versions)
set(date)
foreach(line IN LISTS changelog)
  if(line MATCHES "^alliances \\(([^)]+)\\) ")
    list(APPEND versions "${CMAKE_MATCH_1}")
  elseif(NOT date AND line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(month EQUAL -1)
      message(FATAL_ERROR "debian/changelog: no month ${CMAKE_MATCH_2} in its top entry's date: ${line}")
    endif()
    math(EXPR month "${month} + 1")
    string(LENGTH "${day}" length)
    if(length EQUAL 1)
      set(day "0${day}")
    endif()
    if(month LESS 10)
      set(month "0${month}")
    endif()
    set(date "${year}-${month}-${day}")
  endif()
endforeach()
list(LENGTH versions entries)
if(entries EQUAL 0 OR NOT date)
  message(FATAL_ERROR "debian/changelog: no entry with a version and a date")
endif()
list(GET versions 0 release)

file(STRINGS "${SOURCE_DIR}/docs/alliances.1" header REGEX "^\\.TH ")
if(NOT header MATCHES "^\\.TH [^ ]+ [^ ]+ \"?([^ \"]*)\"? \"alliances ([^\"]+)\"")
  message(FATAL_ERROR "docs/alliances.1: no date and version in its .TH line: ${header}")
endif()
set(page_date "${CMAKE_MATCH_1}")
set(page_version "${CMAKE_MATCH_2}")

set(faults)
if(NOT VERSION STREQUAL release)
  list(APPEND faults "CMakeLists.txt: project() gives the version ${VERSION}, not debian/changelog's ${release}")
endif()
if(NOT page_version STREQUAL release)
  list(APPEND faults "docs/alliances.1: .TH gives the version ${page_version}, not debian/changelog's ${release}")
endif()
if(NOT page_date STREQUAL date)
  list(APPEND faults "docs/alliances.1: .TH gives the date ${page_date}, not ${date}, that of debian/changelog's ${release}")
endif()

# The previous release's version, anywhere else: in the files that git
# tracks, or, in a tree that is no git checkout (an unpacked source package,
# or the copy that a package is built from), in every file but those of
# build trees (a directory with a CMakeCache.txt) and the benchmark's
# generated inputs. The lines that name the release's version themselves,
# checked above, are left to those checks.
if(entries GREATER 1)
  list(GET versions 1 previous)
  find_program(GIT git)
  if(EXISTS "${SOURCE_DIR}/.git" AND GIT)
    execute_process(COMMAND "${GIT}" -c core.quotepath=off ls-files WORKING_DIRECTORY "${SOURCE_DIR}"
                    OUTPUT_VARIABLE files RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}: ${error}")
    endif()
    string(REGEX REPLACE "\n$" "" files "${files}")
    string(REPLACE "\n" ";" files "${files}")
  else()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
    file(GLOB_RECURSE caches LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*CMakeCache.txt")
    set(left_out "^(\\.git|bench/data)/")
    foreach(cache IN LISTS caches)
      get_filename_component(tree "${cache}" DIRECTORY)
      string(REGEX REPLACE "([][.+*?^$()|\\\\])" "\\\\\\1" tree "${tree}")
      string(APPEND left_out "|^${tree}/")
    endforeach()
    list(FILTER files EXCLUDE REGEX "${left_out}")
  endif()
  list(FILTER files EXCLUDE REGEX "^(debian/changelog|bench/runs/.*)$")
  string(REGEX REPLACE "([][.+*?^$()|\\\\])" "\\\\\\1" escaped "${previous}")
  set(named "(^|[^0-9.])${escaped}($|[^0-9.]|[.]($|[^0-9]))")
  foreach(file IN LISTS files)
    if(NOT EXISTS "${SOURCE_DIR}/${file}" OR IS_DIRECTORY "${SOURCE_DIR}/${file}")
      continue()
    endif()
    # A line a list element, numbered as the file numbers it: semicolons
    # and brackets, which CMake's lists take for their own, made spaces.
    file(READ "${SOURCE_DIR}/${file}" text)
    string(REGEX REPLACE "[][;]" " " text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "${named}" AND NOT line MATCHES "^(project\\(|\\.TH )")
        list(APPEND faults "${file}:${number}: gives ${previous}, the previous release's version (debian/changelog's ${release})")
      endif()
    endforeach()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "${faults}")
endif()
