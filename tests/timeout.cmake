# The one time limit of every test program, native or under Wine: generous,
# so that only a hang meets it (the slowest program takes about a minute and
# a half on a loaded machine). A hang then fails its test in minutes instead
# of running into CI's own limit. Raise it with TRACELOG_STRESS_SCALE.
set(TRACELOG_TEST_TIMEOUT 300 CACHE STRING "seconds a test program may run")
