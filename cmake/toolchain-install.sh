#!/bin/sh
# Installs the cross compilers (x86 and x64), Wine (32-bit and 64-bit), the
# reader's libraries and the tools
# its tests read its output with, when they are missing (Debian, as root).
set -e
need=""
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need=1
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need=1
command -v wine >/dev/null 2>&1 || need=1
[ -x /usr/lib/wine/wine ] || need=1
[ -x /usr/lib/wine/wine64 ] || need=1
command -v cmake >/dev/null 2>&1 || need=1
command -v g++ >/dev/null 2>&1 || need=1
[ -f /usr/src/googletest/CMakeLists.txt ] || need=1
[ -f /usr/include/cxxopts.hpp ] || need=1
[ -f /usr/include/nlohmann/json.hpp ] || need=1
command -v tshark >/dev/null 2>&1 || need=1
command -v chromium >/dev/null 2>&1 || need=1
[ -z "$need" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
# tshark's package asks whether others may capture; the answer is no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
    cmake make g++ googletest libcxxopts-dev nlohmann-json3-dev tshark chromium \
    gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686 \
    gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
    wine wine32:i386 wine64 >/dev/null
