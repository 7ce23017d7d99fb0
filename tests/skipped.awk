# SPDX-License-Identifier: MIT
# Each skipped test of a ctest run and the reason it gave, from the run's
# log (Testing/Temporary/LastTest.log): ctest names the tests it skipped,
# but not why.
/^\[ RUN      \] / { test = $4 }
/: Skipped$/ { why = 1; next }
/^\[  SKIPPED \] / { why = 0 }
why { print "skipped " test ": " $0 }
