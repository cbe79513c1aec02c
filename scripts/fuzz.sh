#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan + UBSan) and runs each
# for a bounded time from its seed corpus in fuzz/corpus/. Any crash, leak or
# sanitizer report fails the run; the input that caused it is left in
# build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
# Leak suppressions; intercept_tls_get_addr=0: see tests/CMakeLists.txt.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:intercept_tls_get_addr=0"
export QT_QPA_PLATFORM=offscreen

# shellcheck source=scripts/configure.sh
. scripts/configure.sh
CC=clang CXX=clang++ configure build-fuzz -DCONV_SANITIZE=fuzzer -DCONV_BUILD_TESTS=OFF -DCONV_BUILD_BENCH=OFF
targets=$(sed -n 's/^conv_add_fuzzer(\([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
cmake --build build-fuzz -j "$(nproc)" --target $targets

mkdir -p build-fuzz/crashes
status=0
for t in $targets; do
  corpus=fuzz/corpus/${t#fuzz_}
  work=build-fuzz/corpus-$t
  mkdir -p "$work"
  # Tag and element names help the mutations into the description files and templates.
  dict=()
  seeds=("$corpus")
  case ${t#fuzz_} in
    xml|acquisition|shift_rows|modbus_map) dict=(-dict=fuzz/dict/project.dict) ;;
    template|report) dict=(-dict=fuzz/dict/report.dict) ;;
  esac
  # The demo's report templates seed the template parser as they are.
  [ "${t#fuzz_}" = template ] && seeds+=(demo/project/rpt)
  echo "fuzz: $t for ${seconds}s"
  if ! build-fuzz/fuzz/$t -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "${dict[@]}" \
        -artifact_prefix=build-fuzz/crashes/$t- -print_final_stats=1 "$work" "${seeds[@]}" \
        > "build-fuzz/$t.log" 2>&1; then
    echo "fuzz: $t FAILED"; tail -40 "build-fuzz/$t.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "build-fuzz/$t.log" | sed "s/^/fuzz: $t /"
  fi
done
exit $status
