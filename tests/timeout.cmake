# The one time limit of every test program, native or under Wine: generous,
# so that only a hang meets it (the slowest program takes about a minute and
# a half on a loaded machine), yet a hang fails its test in minutes instead
# of running into CI's own limit. Larger TRACELOG_STRESS_SCALE runs may need
# more.
set(TRACELOG_TEST_TIMEOUT 300)
