#!/usr/bin/env bash
# Prints the help files through a real print service: a private CUPS server of its own
# (socket, spool and logs in a temporary folder) whose default printer is the cups-pdf
# PDF printer, then lets the help viewer's test read what came out.
#   print_through_cups.sh COMMON_TESTS
# Exits 77 (skipped) when CUPS or cups-pdf is missing, or when not run as root (the
# cups-pdf backend must run as root).
set -euo pipefail
tests=$1
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the cups-pdf backend needs root"
command -v cupsd >/dev/null && command -v lpadmin >/dev/null || skip "cupsd and lpadmin (cups, cups-client) are missing"
[ -x /usr/lib/cups/backend/cups-pdf ] && [ -f "$ppd" ] || skip "the cups-pdf printer is missing"

# Where cups-pdf leaves a job of this user: its Out setting, ${HOME} the user's home.
home="$(getent passwd "$(id -un)" | cut -d: -f6)"
out="$({ sed -n 's/^Out[[:space:]]\+//p' /etc/cups/cups-pdf.conf 2>/dev/null || true; } | tail -1)"
out="${out:-\${HOME\}/PDF}"
out="${out//\$\{HOME\}/$home}"
mkdir -p "$out"

server="$(mktemp -d)"
chmod 755 "$server"
cupsd_pid=
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null || true
  rm -rf "$server"
}
trap cleanup EXIT
mkdir -p "$server"/{root/ppd,spool,tmp,cache,state,log,home}
chmod 1777 "$server/tmp"  # the filters run as an unprivileged user
cat > "$server/root/cupsd.conf" <<CONF
Listen $server/cups.sock
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$server/root/cups-files.conf" <<CONF
ServerRoot $server/root
RequestRoot $server/spool
TempDir $server/tmp
CacheDir $server/cache
StateDir $server/state
ErrorLog $server/log/error_log
AccessLog $server/log/access_log
PageLog $server/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
SystemGroup root
CONF
cupsd -f -c "$server/root/cupsd.conf" -s "$server/root/cups-files.conf" &
cupsd_pid=$!
for _ in $(seq 100); do [ -S "$server/cups.sock" ] && break; sleep 0.1; done
[ -S "$server/cups.sock" ] || { echo "cupsd did not start"; cat "$server/log/error_log" 2>/dev/null; exit 1; }

# The service, and its default printer, for this script and the test alone; no user's
# or system's lpoptions choose another.
export CUPS_SERVER="$server/cups.sock" CUPS_SERVERROOT="$server/root" HOME="$server/home"
lpadmin -p VelmarTestPDF -E -v cups-pdf:/ -P "$ppd" 2>&1 | grep -v "deprecated" || true
lpadmin -d VelmarTestPDF

status=0
VELMAR_TEST_PRINTER_OUTPUT="$out" "$tests" --gtest_filter='HelpFormTest.HelpFilesPrintWithEveryLineWholeOnTheDefaultPrinter' \
  || status=$?
[ "$status" -eq 0 ] || grep -E '^E |Unable|denied' "$server/log/error_log" || true
exit "$status"
