#!/bin/sh
# Runs a test program under a display: the caller's, or a private Xvfb.
if [ -n "$DISPLAY" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
