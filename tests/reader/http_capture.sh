#!/bin/sh
# Usage: http_capture.sh BIN_DIR
# http_host.exe traces a plain HTTP exchange over the loopback interface;
# tracelog.exe makes a capture of the log; tshark must read it without
# complaint and decode the exchange as HTTP: the method, the URI and the
# status.
bin=$1
work="$bin/reader-http"
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fail() {
    echo "FAILED: $*"
    exit 1
}

wine "$bin/http_host.exe" ".\\http.log" || fail "http_host.exe"
wine "$bin/tracelog.exe" pcap http.log -o http.pcapng || fail "tracelog.exe pcap"
# The server's port, as the connect line shows it.
port=$(sed -n 's/.*connect([0-9]*, 0x[0-9a-f]* \[127\.0\.0\.1\]:\([0-9]*\), .*/\1/p' http.log)
[ -n "$port" ] || fail "no connect line in http.log"

tshark -r http.pcapng > packets.txt 2> complaints.txt || fail "tshark can't read the capture"
if grep -v 'Running as user "root"' complaints.txt | grep -q .; then
    cat complaints.txt
    fail "tshark complained"
fi
tshark -r http.pcapng -d "tcp.port==$port,http" -Y http -T fields \
    -e http.request.method -e http.request.uri -e http.response.code > http.txt 2>/dev/null
cat http.txt
grep -q "^GET	/index.html	$" http.txt || fail "no GET /index.html"
grep -q "^		200$" http.txt || fail "no 200 response"
echo "tshark decodes the trace as HTTP: GET /index.html, 200"
