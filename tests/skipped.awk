# SPDX-License-Identifier: MIT
# Each skipped test of a ctest run and the reason it gave, from the run's
# log (Testing/Temporary/LastTest.log): ctest names the tests it skipped,
# but not why. GoogleTest prints the reason's lines between "Skipped" and
# "[  SKIPPED ]", followed by a blank line from version 1.16 on, which is
# not part of it.
/^\[ RUN      \] / { test = $4 }
/: Skipped$/ { why = 1; n = 0; next }
/^\[  SKIPPED \] / && why {
    why = 0
    while (n > 0 && lines[n] == "") n--
    if (n == 0) print "skipped " test " (no reason given)"
    for (i = 1; i <= n; i++) print "skipped " test ": " lines[i]
    next
}
why { lines[++n] = $0 }
