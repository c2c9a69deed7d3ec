#!/bin/sh
# Runs a test program with the umockdev preload library, so that its /dev and /sys are the
# test bed it builds.  AddressSanitizer is told that the preload library comes first.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}"
export LD_PRELOAD
exec "$@"
