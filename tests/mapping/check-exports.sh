#!/usr/bin/env bash
# The shipped Mappel library exports exactly its eleven functions and needs
# nothing but libc and libm.
set -euo pipefail
lib=$1
expected="Mappel_FillContentFromRefTable
Mappel_FindMappingPnt
Mappel_FindMinCoveredCircle
Mappel_GenValidMaskFromRefTable
Mappel_GetOptions
Mappel_Initial
Mappel_OneData
Mappel_Release
Mappel_SetGetNoteBuffer
Mappel_SetOptions
Mappel_VerifyMappingTableFile"
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtDdBbRrVvWwiu]$/ {print $3}' | grep -v '^_' | sort)
if [ "$got" != "$expected" ]; then
  echo "exports differ:"; diff <(echo "$expected") <(echo "$got") || true; exit 1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
if [ "$needed" != "libc.so.6 libm.so.6 " ]; then
  echo "needs more than libc and libm: $needed"; exit 1
fi
