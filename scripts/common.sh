# Shared by the scripts: where the tree and its builds live, and how to configure them.
# shellcheck shell=bash
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# configure FOLDER [CMAKE OPTIONS...]: a Ninja build of the tree in FOLDER, with the
# compiler's warnings treated as errors.
configure() {
  local folder=$1
  shift
  cmake -S "$root" -B "$folder" -G Ninja -DVELMAR_WERROR=ON "$@" >/dev/null
}

# The tests' build: Debug, under AddressSanitizer and UndefinedBehaviorSanitizer.
test_build="$root/build"
configure_test_build() {
  configure "$test_build" -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SANITIZE=ON "$@"
}

# The same build with Clang, that the code stays free of what only GCC lets through:
# Debug, under the same sanitizers, suppressions and settings as the tests' build.
clang_build="$root/build-clang"
configure_clang_build() {
  configure "$clang_build" -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SANITIZE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@"
}

# The build users run: optimized, no sanitizers, no tests.
run_build="$root/build-run"
configure_run_build() {
  configure "$run_build" -DCMAKE_BUILD_TYPE=Release -DVELMAR_TESTS=OFF "$@"
}

# The sanitizers' run-time settings, for tests and for programs started by hand.
# (intercept_tls_get_addr=0: see VELMAR_SANITIZER_ENVIRONMENT in cmake/VelmarTargets.cmake.)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/cmake/lsan.supp:print_suppressions=0}"

# run_tests FOLDER [CTEST OPTIONS...]: every test of the build in FOLDER, then the tests
# that were skipped, each with its reason; the exit status is ctest's.
run_tests() {
  local folder=$1
  shift
  local junit="$folder/Testing/ctest-junit.xml"
  local status=0
  rm -f "$junit"
  (cd "$folder" && ctest --output-on-failure -j "$(nproc)" --output-junit "$junit" "$@") || status=$?
  if [ -f "$junit" ]; then
    python3 "$root/scripts/skipped-tests" "$junit" || true
  fi
  return "$status"
}
