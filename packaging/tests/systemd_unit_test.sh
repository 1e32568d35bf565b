#!/usr/bin/env bash
# The user unit of velmar serve, checked by systemd-analyze: no warning at all. Its program
# is the one just built (the installed path need not exist here). Exit 77 (skipped) when
# systemd-analyze is not on the machine.
# Usage: systemd_unit_test.sh UNIT VELMAR_PROGRAM
set -euo pipefail
unit=$1
program=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit is not checked"
  exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
sed "s#^ExecStart=[^ ]*/velmar #ExecStart=$program #" "$unit" >"$folder/$(basename "$unit")"
grep -q "^ExecStart=$program serve " "$folder/$(basename "$unit")"
output=$(systemd-analyze --man=no verify "$folder/$(basename "$unit")" 2>&1)
if [ -n "$output" ]; then
  echo "$output"
  exit 1
fi
