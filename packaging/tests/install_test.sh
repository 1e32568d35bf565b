#!/usr/bin/env bash
# Installs the build into a staging folder and uses it as an installed system would:
# the files where the layout puts them, and a C client built with pkg-config against the
# installed headers and libraries, talking to the installed simulated brain.
#   install_test.sh BUILD_FOLDER PREFIX LIBDIR DATADIR WIRESHARK_PLUGINS WIRESHARK_EXTCAP
#                   PYTHON_PACKAGES C_COMPILER [C COMPILER FLAGS...]
# (the folders relative to PREFIX; the compiler and flags those of the build.)
set -euo pipefail
build=$1 prefix=$2 libdir=$3 datadir=$4 plugins=$5 extcap=$6 python=$7 compiler=$8
shift 8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stage="$(mktemp -d)"
brain=
capture=
cleanup() {
  [ -n "$brain" ] && kill "$brain" 2>/dev/null && wait "$brain" 2>/dev/null || true
  [ -n "$capture" ] && kill "$capture" 2>/dev/null && wait "$capture" 2>/dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT

DESTDIR="$stage" cmake --install "$build" >/dev/null
root="$stage$prefix"

missing=0
for file in bin/tavixuser bin/nimbaluser bin/velmarport bin/velmarbrain bin/velmar bin/velmarmonitor \
    "$libdir"/libvelmarnrd.so.1 "$libdir"/libvelmarerr.so.1 "$libdir"/libvelmarcom.so.1 \
    "$libdir"/libvelmartools.so.1 "$libdir"/libvelmartools.so \
    "$libdir"/pkgconfig/velmarnrd.pc include/velmar/velmarnrd.h \
    "$libdir"/pkgconfig/velmartools.pc include/velmar/velmartools.h \
    "$datadir"/tavixuser_help.txt "$datadir"/nimbaluser_help.txt \
    share/applications/org.velmar.tavixuser.desktop share/metainfo/org.velmar.velmarport.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.velmar.nimbaluser.svg share/man/man1/velmarport.1.gz \
    share/man/man1/velmar.1.gz share/bash-completion/completions/velmar lib/systemd/user/velmar-serve.service \
    share/applications/org.velmar.velmarmonitor.desktop share/man/man1/velmarmonitor.1.gz \
    "$plugins"/velmar.lua "$extcap"/velmar-extcap \
    "$python"/velmar/__init__.py "$python"/velmar/_constants.py "$python"/velmar/_build_config.py; do
  if [ ! -e "$root/$file" ]; then echo "not installed: $file" >&2; missing=1; fi
done
[ "$missing" -eq 0 ]

# The user unit starts the velmar installed with it.
if ! grep -qx "ExecStart=$prefix/bin/velmar serve .*" "$root/lib/systemd/user/velmar-serve.service"; then
  echo "the user unit does not start $prefix/bin/velmar" >&2
  exit 1
fi

# The programs find the store library through the installed layout, not the build tree.
libraries="$(LD_LIBRARY_PATH= ldd "$root/bin/velmarport")"
if grep -q "libvelmarcom.so.1 => $build" <<< "$libraries"; then
  echo "velmarport takes libvelmarcom from the build tree" >&2
  exit 1
fi

# The installed Python package loads the installed libraries: by their sonames, or from the
# prefix's library folder when that is not the system's; never from the build tree.
folder="$(PYTHONPATH="$root/$python" python3 -c 'import velmar._build_config as c; print(c.LIBRARY_FOLDER)')"
if [ "$folder" != None ] && [ "$folder" != "$prefix/$libdir" ]; then
  echo "the installed Python package loads the libraries from $folder" >&2
  exit 1
fi

export PKG_CONFIG_PATH="$root/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage"
read -r -a flags <<< "$(pkg-config --cflags --libs velmarnrd velmarerr)"
"$compiler" "$@" -o "$stage/tavix_client" "$here/tavix_client.c" "${flags[@]}" -Wl,-rpath,"$root/$libdir"

# The tools library through its installed header, pkg-config file and library.
read -r -a flags <<< "$(pkg-config --cflags --libs velmartools velmarerr)"
"$compiler" "$@" -o "$stage/tools_client" "$here/tools_client.c" "${flags[@]}" -Wl,-rpath,"$root/$libdir"
# The store library it links is found as the installed system finds it, in the library folder
# (a run path of the program reaches only the program's own libraries).
summary="$(LD_LIBRARY_PATH="$root/$libdir" "$stage/tools_client")"
echo "$summary"
[[ "$summary" == "--- 2 exchanges, 1 ok, 1 failed"* ]]

# Wireshark's extcap program, capturing the exchange below: it runs the installed velmar
# (not one on the PATH), and the installed dissector reads what it wrote.
export XDG_RUNTIME_DIR="$stage"
PATH=/usr/bin:/bin "$root/$extcap/velmar-extcap" --capture --extcap-interface velmar-trace \
  --fifo "$stage/capture.pcapng" 2> "$stage/extcap.err" &
capture=$!
for _ in $(seq 300); do grep -q "\.sock" "$stage/extcap.err" 2>/dev/null && break; sleep 0.1; done

"$root/bin/velmarbrain" --link "$stage/brain" > /dev/null &
brain=$!
for _ in $(seq 300); do [ -L "$stage/brain" ] && break; sleep 0.1; done
out="$(VELMAR_COM1="$stage/brain" "$stage/tavix_client")"
echo "$out"
[[ "$out" == "status 0: "* ]]

for _ in $(seq 300); do [ "$(grep -ao VLMR "$stage/capture.pcapng" | wc -l)" -ge 2 ] && break; sleep 0.1; done
kill -TERM "$capture"
wait "$capture" || { echo "velmar-extcap: exit status $?: $(cat "$stage/extcap.err")" >&2; exit 1; }
capture=
# The installed Python package reads that capture through the installed tools library, and its
# velmar.testing runs the installed brain (found on the PATH) for an exchange through the
# installed driver. The staged libraries stand where the prefix's would be.
runtime="$(PYTHONPATH="$root/$python" python3 -c 'import velmar._build_config as c; print(c.SANITIZER_RUNTIME)')"
read_back="$(env ${runtime:+LD_PRELOAD="$runtime"} ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 \
  LD_LIBRARY_PATH="$root/$libdir" PYTHONPATH="$root/$python" PATH="$root/bin:/usr/bin:/bin" \
  python3 - "$stage/capture.pcapng" "$root/$libdir" <<'PYTHON'
import sys

import velmar._build_config as config

if config.LIBRARY_FOLDER is not None:
    config.LIBRARY_FOLDER = sys.argv[2]
import velmar
import velmar.testing

kinds = " ".join(record["kind"] for record in velmar.read_capture(sys.argv[1]))
with velmar.testing.Brain() as brain, velmar.open_port(brain.path) as port:
    brain.set_points(5, [17])
    print(kinds, port.tavix(5, 2).values[0])
PYTHON
)"
[ "$read_back" = "T t 17" ] || { echo "the installed Python package: '$read_back'" >&2; exit 1; }

if command -v tshark > /dev/null; then
  kinds="$(tshark -X lua_script:"$root/$plugins/velmar.lua" -r "$stage/capture.pcapng" -T fields -e velmar.kind 2>/dev/null | tr '\n' ' ')"
  [ "$kinds" = "T t " ] || { echo "tshark with the installed dissector: '$kinds'" >&2; exit 1; }
fi
