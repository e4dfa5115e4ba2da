#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 60).
# Usage: fuzz/run.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tag_options iso8601 base64 body enex)

PLENWICK_EXTRA_PACKAGES="clang libclang-rt-14-dev" scripts/setup.sh build-fuzz \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPLENWICK_FUZZ=ON \
  -DPLENWICK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

corpus_dir=${PLENWICK_CORPUS:-../shared/corpus/enex}
status=0
for t in "${targets[@]}"; do
  work=fuzz/corpus-run/$t
  mkdir -p "$work" "fuzz/findings/$t"
  seeds=("fuzz/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  if [ "$t" = enex ] && [ -d "$corpus_dir" ]; then seeds+=("$corpus_dir"); fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=200000
    -print_final_stats=1 -artifact_prefix="fuzz/findings/$t/")
  case $t in body | enex) options+=(-dict=fuzz/enex.dict) ;; esac
  echo "== fuzz_$t for ${seconds}s"
  build-fuzz/fuzz/fuzz_$t "$work" "${seeds[@]}" "${options[@]}" >"fuzz/findings/$t.log" 2>&1 ||
    status=1
  tail -n 12 "fuzz/findings/$t.log"
done
exit $status
