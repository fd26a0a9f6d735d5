#!/bin/sh
# Usage: native_agrees.sh BIN_DIR NATIVE_TRACELOG
# tracelog.exe under Wine and the native tracelog must print the same bytes
# (reports and captures included) and exit with the same status on the same
# logs: the demo's logs that
# reader_demo_tests left in BIN_DIR/reader-logs, and broken copies of one.
# Exits 77 (skipped) when the native program has not been built.
bin=$1
native=$2
if [ -z "$native" ] || [ ! -x "$native" ]; then
    echo "no native tracelog at '$native': skipped"
    exit 77
fi
cd "$bin/reader-logs" || exit 1

# Broken copies: cut inside a line, and line feeds without CR.
head -c 3000 thread.log > cut.log
tr -d '\r' < thread.log > lf.log

failed=0
compare() {
    log=$1
    shift
    wine "$bin/tracelog.exe" "$@" "$log" > win.out 2> win.err
    win_status=$?
    "$native" "$@" "$log" > native.out 2> native.err
    native_status=$?
    if [ "$win_status" != "$native_status" ]; then
        echo "DIFFER: tracelog $* $log: exit $win_status (Windows) and $native_status (native)"
        failed=1
    elif ! cmp -s win.out native.out; then
        echo "DIFFER: tracelog $* $log:"
        diff win.out native.out | head -n 20
        failed=1
    else
        echo "same:   tracelog $* $log ($(wc -c < native.out) bytes, exit $native_status)"
    fi
}

for log in thread.log process.log two_programs.log; do
    # The first socket that moved bytes, as "S#N".
    socket=$("$native" follow "$log" | awk 'NR > 1 && $5 > 0 { print $1; exit }')
    compare "$log" check
    compare "$log" summary
    compare "$log" summary --json --sockets 0
    compare "$log" errors --context 3
    compare "$log" errors --json
    compare "$log" follow
    compare "$log" follow --socket "${socket%%#*}"
    compare "$log" follow --socket "${socket%%#*}" --format hex
    compare "$log" follow --socket "$socket" --format raw --direction received
    compare "$log" report -o -
    compare "$log" pcap -o -
done
for log in cut.log lf.log; do
    compare "$log" check --json
    compare "$log" summary
    compare "$log" follow --socket "${socket%%#*}"
    compare "$log" report -o -
    compare "$log" pcap -o -
done
exit $failed
