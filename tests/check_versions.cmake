# SPDX-License-Identifier: MIT
# The version has one source, the project's: the Debian changelog's newest
# entry and the manual page's header must name it too.
#   cmake -DVERSION=X.Y.Z -DSOURCE_DIR=DIR -P check_versions.cmake

file(STRINGS "${SOURCE_DIR}/debian/changelog" changelog LIMIT_COUNT 1)
if(NOT changelog MATCHES "^alliances \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: no version in its first line: ${changelog}")
endif()
set(debian_version "${CMAKE_MATCH_1}")

file(STRINGS "${SOURCE_DIR}/docs/alliances.1" header REGEX "^\\.TH ")
if(NOT header MATCHES "\"alliances ([^\"]+)\"")
  message(FATAL_ERROR "docs/alliances.1: no version in its .TH line: ${header}")
endif()
set(page_version "${CMAKE_MATCH_1}")

if(NOT debian_version STREQUAL VERSION OR NOT page_version STREQUAL VERSION)
  message(FATAL_ERROR "versions differ: CMake ${VERSION}, debian/changelog ${debian_version}, "
                      "docs/alliances.1 ${page_version}")
endif()
