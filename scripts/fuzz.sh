#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 (ASan and UBSan on) and runs each for a while.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); the targets default to all of them. The corpus grows in
# $PELGAR_FUZZ_DIR/corpus/<target> (seeded from fuzz/corpus/<target>); crashes land in
# $PELGAR_FUZZ_DIR/artifacts/<target>/. Exits non-zero when a target finds a crash.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true
all_targets=(network_message_fuzz payload_codecs_fuzz tcp_socket_worker_fuzz udp_datagram_fuzz html_to_plain_text_fuzz
  markdown_to_html_fuzz v8_record_fuzz http_request_reader_fuzz http_multipart_reader_fuzz http_response_reader_fuzz
  control_message_fuzz test_data_filler_config_fuzz web_api_credentials_fuzz smtp_reply_fuzz smtp_backup_fuzz
  ber_reader_fuzz ldap_message_fuzz web_api_upload_parts_fuzz push_tokens_reply_fuzz storage_cache_snapshot_fuzz
  user_picture_fuzz events_channel_frames_fuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

bash scripts/install-deps.sh --fuzz

build="${PELGAR_FUZZ_DIR:-$root/build-fuzz}"
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fsanitize=fuzzer-no-link"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DPELGAR_BUILD_TESTS=OFF -DPELGAR_BUILD_BENCHMARKS=OFF -DPELGAR_BUILD_FUZZERS=ON
cmake --build "$build" --target "${targets[@]}" -j 4

# Readable stacks in crash reports.
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer" UBSAN_SYMBOLIZER_PATH="$symbolizer"
else
  echo "warning: $symbolizer is missing; crash stacks will have no names" >&2
fi

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  echo "== $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
      -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"; then
    echo "$target found a crash: see $artifacts" >&2
    status=1
  fi
done
exit $status
