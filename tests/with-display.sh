#!/bin/bash
# Runs a GUI test program on a private Xvfb of its own, so that parallel tests
# never share a server (one test's grab or modal loop cannot stall another's
# start-up). Listing the tests needs no display. VM_USE_DISPLAY=1 keeps the
# caller's display instead, for watching a test run. VM_SCREEN (WxH) sets the
# screen size, 1280x1024 by default. The private server has no autorepeat: a
# key a loaded machine holds too long still types one letter.
for a in "$@"; do
  case "$a" in --gtest_list_tests) exec "$@" ;; esac
done
# The test's clock starts here, before its server: the watchdog's last resort
# counts from it.
export VM_TEST_START=${EPOCHREALTIME/,/.}
if [ "${VM_USE_DISPLAY:-}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
dfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${VM_SCREEN:-1280x1024}x24" -nolisten tcp -r 3>"$dfile" >/dev/null 2>&1 &
xpid=$!
# A loaded machine can take many seconds to start a server; the cap only
# keeps a server that never comes up from hanging the test.
d=""
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  d=$(cat "$dfile")
  [ -n "$d" ] && break
  kill -0 $xpid 2>/dev/null || break
  sleep 0.05
done
[ -z "$d" ] && d=$(cat "$dfile")
rm -f "$dfile"
if [ -z "$d" ]; then
  echo "with-display: Xvfb did not start" >&2
  kill $xpid 2>/dev/null
  exit 1
fi
DISPLAY=":$d" "$@"
status=$?
kill $xpid 2>/dev/null
wait $xpid 2>/dev/null
exit $status
