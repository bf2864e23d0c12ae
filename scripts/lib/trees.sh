# The two build trees that scripts/test, scripts/fuzz and scripts/run share. Sourced with $repo
# set to the checkout.
#
# build-sanitize: clang with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage;
#   every test program and fuzz driver is built here, once.
# build: GCC as users build it; the deliverables, the tools, the benchmarks and the programs that
#   the test virtual machine runs. The target GlimsoraTestSources builds there the test programs
#   that GLIMSORA_LINKED_TESTS names, which CI runs, and checks the other test sources without
#   linking or running them.

# shellcheck source=skips.sh
source "$repo/scripts/lib/skips.sh"

# Further cmake options of each tree, such as CI's (scripts/test).
sanitizer_tree_options=()
plain_tree_options=()

# build_sanitizer_tree [TARGET...]: configures build-sanitize and builds TARGETs (default: all).
# It links with lld: every test program carries the sanitizers' runtimes and line tables, which
# GNU ld takes four times as long to link.
build_sanitizer_tree() {
  local lld=-fuse-ld=lld
  CC=clang CXX=clang++ cmake -S "$repo" -B "$repo/build-sanitize" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMSORA_FUZZ=ON -DGLIMSORA_BUILD_BENCHMARKS=OFF \
    -DCMAKE_EXE_LINKER_FLAGS=$lld -DCMAKE_SHARED_LINKER_FLAGS=$lld -DCMAKE_MODULE_LINKER_FLAGS=$lld \
    "${sanitizer_tree_options[@]}" >/dev/null
  build_targets "$repo/build-sanitize" "$@"
}

# build_plain_tree [TARGET...]: configures build and builds TARGETs (default: all).
build_plain_tree() {
  cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLIMSORA_BUILD_TESTS=OFF "${plain_tree_options[@]}" >/dev/null
  build_targets "$repo/build" "$@"
}

build_targets() {
  local tree=$1
  shift
  if [ $# -gt 0 ]; then
    cmake --build "$tree" --parallel "$(nproc)" --target "$@"
  else
    cmake --build "$tree" --parallel "$(nproc)"
  fi
}

# run_suite TREE [CTEST ARGUMENT...]: the tree's tests. Any failure fails the run. Failed tests
# run once more only to tell the two kinds of failure apart: those that fail every time, and
# flaky ones, which passed on the second try and are a fault all the same until their cause is
# found. Skipped tests are listed with their reasons, and in CI fail the run (check_skips).
run_suite() {
  local tree=$1
  shift
  local failures="$tree/Testing/Temporary/LastTestsFailed.log"
  local output="$tree/Testing/Temporary/LastTestsOutput.log"
  local status=0 skips=0
  ctest --test-dir "$tree" --output-on-failure --no-tests=error --parallel "$(nproc)" --output-log "$output" "$@" ||
    status=$?
  check_skips "$tree" "$output" || skips=1
  if [ "$status" -eq 0 ]; then
    return "$skips"
  fi
  if [ ! -s "$failures" ]; then
    return 1
  fi
  local first again=
  first=$(cut -d: -f2- "$failures" | sort)
  echo "== failed, running them once more: $(echo "$first" | tr '\n' ' ')"
  if ! ctest --test-dir "$tree" --output-on-failure --parallel "$(nproc)" --rerun-failed "$@"; then
    again=$(cut -d: -f2- "$failures" | sort)
  fi
  local flaky
  flaky=$(comm -23 <(echo "$first") <(echo "$again"))
  if [ -n "$again" ]; then
    echo "== failed twice: $(echo "$again" | tr '\n' ' ')"
  fi
  if [ -n "$flaky" ]; then
    echo "== FLAKY, failed and then passed (this fails the run): $(echo "$flaky" | tr '\n' ' ')"
  fi
  return 1
}

# The sanitizers' settings for every program of the sanitizer tree.
# - No alternate signal stacks: UBSan's runtime gives a thread one from the heap when it first
#   meets a polymorphic type, and ASan, unmapping it as its own when the thread ends, aborts the
#   program.
# - No interception of __tls_get_addr: this runtime takes a block of dynamic thread-local storage
#   that happens to start at a certain offset in its page for an old glibc's layout, and the leak
#   check at exit then reads outside it and dies ("Tracer caught signal 11") after the test passed.
export_sanitizer_options() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:use_sigaltstack=0:intercept_tls_get_addr=0
  export LSAN_OPTIONS=suppressions="$repo/scripts/sanitizer/lsan.supp"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

# share_kernel_cache TREE: the tree's tests share one cache of compiled OpenCL kernels. Many tests
# give the program a home of its own, and the OpenCL runtime keeps its kernels under the home, so
# each such test would compile them all again: seconds on an idle machine, minutes on a busy one.
share_kernel_cache() {
  export POCL_CACHE_DIR="$1/opencl-kernel-cache"
  mkdir -p "$POCL_CACHE_DIR"
}
