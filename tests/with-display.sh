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
# What Xvfb says is kept for when it does not start.
xlog=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${VM_SCREEN:-1280x1024}x24" -nolisten tcp -r 3>"$dfile" >"$xlog" 2>&1 &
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
  kill $xpid 2>/dev/null
  wait $xpid 2>/dev/null
  if [ -s "$xlog" ]; then
    # Its fatal error, from where it starts (after the usage it prints for a
    # bad option); all of what it said when it marks none.
    why=$(awk '/\(EE\)/ { on = 1 } on && !/^\(EE\) *$/' "$xlog")
    echo "with-display: Xvfb did not start; it said:" >&2
    sed 's/^/  /' <<<"${why:-$(cat "$xlog")}" >&2
  else
    echo "with-display: Xvfb did not start and said nothing" >&2
  fi
  rm -f "$xlog"
  exit 1
fi
rm -f "$xlog"
DISPLAY=":$d" "$@"
status=$?
kill $xpid 2>/dev/null
wait $xpid 2>/dev/null
exit $status
