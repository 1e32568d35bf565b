#!/usr/bin/env bash
# Every option a velmar subcommand's --help lists is offered by the bash completion after
# the subcommand, and named in the subcommand's part of the manual page.
# Usage: options_documented_test.sh VELMAR_PROGRAM COMPLETION MANUAL_PAGE SUBCOMMAND...
set -euo pipefail
program=$1
completion=$2
page=$3
shift 3

# What bash-completion's helpers would give; the function is called as bash calls it.
_init_completion() {
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
}
compopt() { :; }
# shellcheck source=/dev/null
source "$completion"

faults=0
for subcommand in "$@"; do
  options=$("$program" "$subcommand" --help | grep -oE '^ +--[a-z][a-z0-9-]*' | tr -d ' ' | sort -u)
  if [ -z "$options" ]; then
    echo "$subcommand: --help lists no options"
    faults=1
    continue
  fi
  COMP_WORDS=(velmar "$subcommand" --)
  COMP_CWORD=2
  COMPREPLY=()
  _velmar
  offered=" ${COMPREPLY[*]} "
  # The subcommand's section: from ".SS subcommand" to the next section.
  section=$(awk -v name=".SS $subcommand" '$0 == name { on = 1; next } on && /^\.S[SH] / { exit } on' "$page" |
    sed 's/\\-/-/g')
  for option in $options; do
    [ "$option" = --help ] && continue
    if [[ $offered != *" $option "* ]]; then
      echo "$subcommand: the completion does not offer $option"
      faults=1
    fi
    if ! grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$section"; then
      echo "$subcommand: the manual page does not name $option"
      faults=1
    fi
  done
done
exit $faults
