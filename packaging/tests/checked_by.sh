#!/usr/bin/env bash
# Runs the tool that checks an installed file, for ctest: exit 77 (skipped), with a line that
# names the tool, when it is not on the machine; else the tool's verdict. With --silent first,
# anything the tool prints fails the check too (groff warns and still exits 0).
# Usage: checked_by.sh [--silent] TOOL [ARGUMENTS...]   (TOOL: a path, or a name on the PATH)
set -euo pipefail
silent=0
if [ "${1:-}" = --silent ]; then
  silent=1
  shift
fi
tool=$1
shift
if ! command -v "$tool" >/dev/null; then
  echo "$tool is not installed: not checked (scripts/setup installs it)"
  exit 77
fi
status=0
output=$("$tool" "$@" 2>&1) || status=$?
[ -z "$output" ] || printf '%s\n' "$output"
if [ "$status" -eq 0 ] && [ "$silent" -eq 1 ] && [ -n "$output" ]; then status=1; fi
# 77 means "skipped" to ctest: from the tool it is a failure.
if [ "$status" -eq 77 ]; then status=1; fi
exit "$status"
