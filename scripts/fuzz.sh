#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60)
# from the seed corpus committed under fuzz/corpus/ (scripts/make_fuzz_seeds.sh
# remakes it), so that a run needs nothing outside the checkout. Builds into
# build-fuzz with clang++. Findings go to build-fuzz/artifacts and fail the
# run; the grown corpus stays in build-fuzz/corpus for the next run.
# CI runs it from .ci/run; it is not part of `make test`. WERROR=ON (as CI
# sets it) makes clang's warnings errors, as in the other builds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
werror=${WERROR:-OFF}
targets="table_open_fuzz index_walk_fuzz image_read_fuzz key_decode_fuzz"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DFUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake -S "$root" -B "$build" -DWERROR="$werror" > /dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets
mkdir -p "$build/artifacts"

# Undefined behaviour is a finding too, not a line in the log.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
for target in $targets; do
  max_len=65536
  [ "$target" = image_read_fuzz ] && max_len=1048576
  [ "$target" = key_decode_fuzz ] && max_len=4096
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  if ! (cd "$build" && "./fuzz/$target" "$corpus" "$root/fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1); then
    echo "== $target found a fault; see $build/artifacts" >&2
    status=1
  fi
done
exit $status
