#!/usr/bin/env bash
# Real exchanges between the project's command-line master (velmar) and document_brain.py,
# a brain written from docs/protocol.md alone; checks the statuses and values the document
# predicts, for every message format (1, 10, 11) and every verification (4, 5).
#
# Usage: document_brain_test.sh /path/to/velmar [--verbose]
#   --verbose: the brain logs every byte it receives and sends to stderr (the test's stderr).
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 /path/to/velmar [--verbose]" >&2
    exit 2
fi
VELMAR=$1
VERBOSE=${2:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BRAIN="$HERE/document_brain.py"
[[ -x $VELMAR ]] || { echo "not an executable: $VELMAR" >&2; exit 2; }

WORK=$(mktemp -d)
BRAIN_PID=
cleanup() {
    if [[ -n $BRAIN_PID ]]; then
        kill "$BRAIN_PID" 2>/dev/null || true
        wait "$BRAIN_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# 0. the brain's own encoders and decoders against the document's examples
if python3 "$BRAIN" --selftest > "$WORK/selftest" 2>&1; then
    echo "ok    brain self-test against the document's examples ($(grep -c '^ok' "$WORK/selftest") checks)"
else
    cat "$WORK/selftest"
    echo "FAIL  brain self-test"
    exit 1
fi

# 1. start the brain, read its terminal's path
mkfifo "$WORK/path"
if [[ $VERBOSE == --verbose ]]; then
    python3 "$BRAIN" --verbose > "$WORK/path" &
else
    python3 "$BRAIN" > "$WORK/path" &
fi
BRAIN_PID=$!
exec 3< "$WORK/path"
read -r -t 10 PTY <&3 || { echo "FAIL  the brain printed no terminal path"; exit 1; }
[[ -e $PTY ]] || { echo "FAIL  no such terminal: $PTY"; exit 1; }
echo "ok    brain $BRAIN_PID on $PTY"

# zeros N: N comma-separated zeros
zeros() { local n=$1 s= i; for ((i = 0; i < n; i++)); do s+="${s:+,}0"; done; printf '%s' "$s"; }
# values A,B,...: the 16 values A, B, ... followed by zeros
sixteen() {
    local given=$1 n
    n=$(awk -F, '{print NF}' <<< "$given")
    if ((n < 16)); then printf '%s,%s' "$given" "$(zeros $((16 - n)))"; else printf '%s' "$given"; fi
}

CASES=0
# expect NAME STATUS VALUES -- velmar-args...
#   VALUES: the 16 expected values, comma-separated (missing ones 0), or "-" not to look
expect() {
    local name=$1 want_status=$2 want_values=$3
    shift 4
    local out rc=0 got
    out=$("$VELMAR" "$@" --json 2> "$WORK/err") || rc=$?
    got=$(python3 -c '
import json, sys
try:
    o = json.loads(sys.argv[1].strip().splitlines()[-1])
    print(o["status"], ",".join(str(v) for v in (o["values"] or [])))
except Exception as e:
    print("unreadable", repr(sys.argv[1]))
' "$out")
    local got_status=${got%% *} got_values=${got#* }
    local want=$want_status
    [[ $want_values != - ]] && want_values=$(sixteen "$want_values") && want+=" $want_values"
    local have=$got_status
    [[ $want_values != - ]] && have+=" $got_values"
    CASES=$((CASES + 1))
    if [[ $have == "$want" ]]; then
        printf 'ok    %-58s status %s%s\n' "$name" "$got_status" \
            "$([[ $want_values != - ]] && printf ' values %s' "$got_values")"
    else
        printf 'FAIL  %s\n      command: %s %s --json\n      want:    %s\n      got:     %s (exit %s)\n      output:  %s\n' \
            "$name" "$VELMAR" "$*" "$want" "$have" "$rc" "$out"
        [[ -s $WORK/err ]] && sed 's/^/      stderr:  /' "$WORK/err"
        exit 1
    fi
}

MIN=-2147483648
MAX=2147483647
repeat() { local n=$1 v=$2 s= i; for ((i = 0; i < n; i++)); do s+="${s:+,}$v"; done; printf '%s' "$s"; }

for F in 1 10 11; do
    for V in 4 5; do
        A="$F$V"            # an address of its own, so each combination starts from zeros
        C="format $F verify $V address $A"
        T=(tavix --port "$PTY" --format "$F" --verify "$V" --address "$A" --timeout 2 --retries 0)
        N=(nimbal --port "$PTY" --format "$F" --verify "$V" --address "$A" --timeout 2 --retries 0)

        expect "$C: T2 read, all 0 at start" 0 0 -- "${T[@]}" --command 2
        expect "$C: T1 write points 0,1" 0 5,-6 -- "${T[@]}" --command 1 --positions 1,1 --info 5,-6
        expect "$C: N2 reads what T1 wrote" 0 5,-6 -- "${N[@]}" --command 2
        expect "$C: N1 write points 0,1" 0 7,8 -- "${N[@]}" --command 1 --positions 0,2 --send 7,8
        expect "$C: T2 reads what N1 wrote" 0 7,8 -- "${T[@]}" --command 2
        expect "$C: N1 write points 2..4" 0 7,8,100,-1,$MAX -- \
            "${N[@]}" --command 1 --positions 2,3 --send 100,-1,$MAX
        expect "$C: T3 add 1 to points 4,5 (wraps)" 0 7,8,100,-1,$MIN,1 -- \
            "${T[@]}" --command 3 --modifiers 1,0 --positions 0,0,0,0,1,1
        expect "$C: T3 add -10 to point 0" 0 -3,8,100,-1,$MIN,1 -- \
            "${T[@]}" --command 3 --modifiers -10,99 --positions 1
        expect "$C: T1 with no position set writes nothing" 0 -3,8,100,-1,$MIN,1 -- \
            "${T[@]}" --command 1 --info 1,2,3,4,5,6,7,8
        expect "$C: T0 echoes the info values" 0 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-16 -- \
            "${T[@]}" --command 0 --positions 1,1,1 --info 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-16
        expect "$C: N0 echoes the send values" 0 9,-9,$MIN,$MAX -- \
            "${N[@]}" --command 0 --positions 0,4 --send 9,-9,$MIN,$MAX
        expect "$C: N2 points unchanged by echoes" 0 -3,8,100,-1,$MIN,1 -- "${N[@]}" --command 2
        expect "$C: T9 unknown command -1" -1 - -- \
            "${T[@]}" --command 9 --positions 1,1 --info 4,4
        expect "$C: T-1 unknown command -1" -1 - -- "${T[@]}" --command -1
        expect "$C: N7 unknown command -1" -1 - -- "${N[@]}" --command 7 --positions 0,1 --send 5
        expect "$C: N1 first 15 count 2 out of range -5" -5 - -- \
            "${N[@]}" --command 1 --positions 15,2 --send 1,1
        expect "$C: N1 first 17 count 0 out of range -5" -5 - -- \
            "${N[@]}" --command 1 --positions 17,0
        expect "$C: N1 first -1 count 1 out of range -5" -5 - -- \
            "${N[@]}" --command 1 --positions -1,1 --send 1
        expect "$C: N1 first 0 count 17 out of range -5" -5 - -- \
            "${N[@]}" --command 1 --positions 0,17 --send 1
        expect "$C: N1 first 0 count -1 out of range -5" -5 - -- \
            "${N[@]}" --command 1 --positions 0,-1 --send 1
        expect "$C: N2 points unchanged by -5 writes" 0 -3,8,100,-1,$MIN,1 -- "${N[@]}" --command 2
        expect "$C: N1 first 16 count 0 writes nothing" 0 -3,8,100,-1,$MIN,1 -- \
            "${N[@]}" --command 1 --positions 16,0 --send 1,2
        expect "$C: N1 first 0 count 16 writes all" 0 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 -- \
            "${N[@]}" --command 1 --positions 0,16 --send 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16
        expect "$C: N1 first 15 count 1 writes the last point" 0 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-77 -- \
            "${N[@]}" --command 1 --positions 15,1 --send -77,5
        expect "$C: N2 positions ignored by a read" 0 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-77 -- \
            "${N[@]}" --command 2 --positions 99,-99

        # the widest frames: every field at -2147483648 (a Tavix-format command of 449 bytes)
        TW=(tavix --port "$PTY" --format "$F" --verify "$V" --address $MIN --timeout 2 --retries 0)
        W=(--modifiers "$(repeat 2 $MIN)" --positions "$(repeat 16 $MIN)")
        expect "$C: widest T1 at address $MIN" 0 "$(repeat 16 $MIN)" -- \
            "${TW[@]}" "${W[@]}" --command 1 --info "$(repeat 16 $MIN)"
        expect "$C: widest T-2147483648 unknown -1" -1 - -- \
            "${TW[@]}" "${W[@]}" --command $MIN --info "$(repeat 16 $MIN)"
        expect "$C: widest T3 adds $MIN (wraps to 0)" 0 "$(repeat 16 0)" -- \
            "${TW[@]}" "${W[@]}" --command 3 --info "$(repeat 16 $MIN)"
    done
done

# the points are per address: address 14 (format 1, verify 4) read in the Tavix format
expect "addresses keep their own points (14 read in format 11)" 0 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-77 -- \
    tavix --port "$PTY" --format 11 --verify 5 --address 14 --timeout 2 --retries 0 --command 2
expect "an address never written reads 0" 0 0 -- \
    nimbal --port "$PTY" --format 10 --verify 4 --address 1000 --timeout 2 --retries 0 --command 2

kill -0 "$BRAIN_PID" || { echo "FAIL  the brain died"; exit 1; }
echo "PASS  $CASES exchanges"
