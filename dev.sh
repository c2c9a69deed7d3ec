#!/usr/bin/env bash
# One entry point for building, running and testing on a fresh Debian 12 machine (as root).
#   ./dev.sh run    install what is missing, build, stage and run the main job
#   ./dev.sh test   the same install and build, then every test, then the plug-ins' 32-bit
#                   build (build-m32/) and its tests, then again under ASan+UBSan,
#                   then the tests labelled "threads" under ThreadSanitizer,
#                   then every fuzz target for a few seconds
#   ./dev.sh fuzz [seconds]   every fuzz target for that long (default 60 s each)
#   ./dev.sh bench [options]  a Release build, the measurements over generated machines and
#                   their table (options go to zorbix_bench, see bench/BenchMain.cpp)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

# Debian packages the build and the tests need.
PACKAGES=(
    build-essential cmake pkg-config
    libgtest-dev libgmock-dev
    libxml2-dev libxslt1-dev zlib1g-dev
    util-linux unzip xsltproc libxml2-utils
    clang-14 libclang-rt-14-dev
    libbenchmark-dev
    libgtk2.0-dev
    xvfb xauth xdotool x11-apps imagemagick
    umockdev libumockdev-dev
    g++-multilib googletest
)

ensure_packages() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$p")
        fi
    done
    if ((${#missing[@]})); then
        echo "dev.sh: installing ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

run_tests() {
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@")
}

# The fuzz build: clang with libFuzzer, ASan and UBSan; fuzz targets in build-fuzz/fuzzbin,
# seed corpora in fuzz/corpus/<target>.
FUZZ_BUILD=$ROOT/build-fuzz

build_fuzz() {
    CC=clang-14 CXX=clang++-14 build "$FUZZ_BUILD" -DZORBIX_FUZZ=ON -DBUILD_TESTING=OFF
}

fuzz_targets() {
    local f
    for f in "$FUZZ_BUILD"/fuzzbin/fuzz_*; do
        [[ -x $f ]] && basename "$f" | sed 's/^fuzz_//'
    done
}

# fuzz_all SECONDS WORKDIR: every target at once for SECONDS, starting from its seed corpus
# and what WORKDIR kept from earlier runs; new inputs and crashes go into WORKDIR only.
fuzz_all() {
    local seconds=$1 work=$2 name failed=0
    local -A pids=()
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    for name in $(fuzz_targets); do
        mkdir -p "$work/corpus/$name" "$work/crashes/$name"
        local dict=()
        [[ -f $ROOT/fuzz/dict/$name.dict ]] && dict=(-dict="$ROOT/fuzz/dict/$name.dict")
        "$FUZZ_BUILD/fuzzbin/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$work/crashes/$name/" "${dict[@]}" \
            "$work/corpus/$name" "$ROOT/fuzz/corpus/$name" </dev/null >"$work/$name.log" 2>&1 &
        pids[$name]=$!
    done
    ((${#pids[@]})) || { echo "dev.sh: no fuzz targets built" >&2; return 1; }
    printf '%-14s %8s %12s %9s %7s %7s  %s\n' target seconds execs exec/s cov ft result
    for name in $(fuzz_targets); do
        local status=0 result=ok
        wait "${pids[$name]}" || status=$?
        local log=$work/$name.log
        local last_line execs rate
        last_line=$(grep -aE '^#[0-9]+[[:space:]].* cov: ' "$log" | tail -n 1 || true)
        execs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: //p' "$log")
        if ((status != 0)); then
            result="FAILED (log $log, inputs in $work/crashes/$name)"
            failed=1
        fi
        printf '%-14s %8s %12s %9s %7s %7s  %s\n' "$name" "$seconds" "${execs:--}" "${rate:--}" \
            "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last_line")" \
            "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last_line")" "$result"
        ((status == 0)) || tail -n 40 "$log" >&2
    done
    return $failed
}

# ThreadSanitizer wants its fixed memory layout, which newer kernels' wider address
# randomisation breaks ("unexpected memory mapping"): run without it where allowed.
norandom() {
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        setarch "$(uname -m)" -R "$@"
    else
        "$@"
    fi
}

cmd=${1:-}
case "$cmd" in
run)
    ensure_packages
    build "$ROOT/build"
    if [[ -x "$ROOT/build/stage/bin/zorbix" ]]; then
        cd "$ROOT/build/stage/bin"
        exec ./zorbix memory --run passes=2 fmt=tbl
    else
        echo "dev.sh: built and staged in build/stage; zorbix does not exist yet, so there is nothing to run."
    fi
    ;;
test)
    ensure_packages
    build "$ROOT/build"
    run_tests "$ROOT/build"
    # The plug-ins, their stand-ins and tests for the host's 32-bit process (no libxml2).
    build "$ROOT/build-m32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/m32.cmake" -DZORBIX_PLUGINS_ONLY=ON
    run_tests "$ROOT/build-m32"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    build "$ROOT/build-asan" -DZORBIX_SANITIZE=address
    run_tests "$ROOT/build-asan"
    # Only what the tests using threads need; -O1 -g1 halves the compile time.
    # The whole-program tests also run zorbix as an ordinary user, who may not reach the
    # source tree (a clone under /root): the suppressions go to a file anyone can read.
    tsan_supp=$(mktemp /tmp/zorbix-tsan-XXXXXX.supp)
    trap 'rm -f "$tsan_supp"' EXIT
    cp "$ROOT/tsan.supp" "$tsan_supp"
    chmod 644 "$tsan_supp"
    export TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$tsan_supp"
    cmake -S "$ROOT" -B "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DZORBIX_SANITIZE=thread >/dev/null
    norandom cmake --build "$ROOT/build-tsan" -j "$JOBS" --target zorbix_threads_tests
    # Not the tests that send SIGINT: this sanitizer holds a handler back until the call the
    # signal interrupted returns, and loses some, so they run in the other two builds only.
    (cd "$ROOT/build-tsan" && norandom ctest --output-on-failure -j "$JOBS" -L threads \
        -E '^ProgramTest\.Interrupt')
    # Every fuzz target briefly, from its seed corpus only, so that they keep building and
    # finding nothing.
    build_fuzz
    rm -rf "$FUZZ_BUILD/ci"
    fuzz_all 5 "$FUZZ_BUILD/ci"
    ;;
fuzz)
    seconds=${2:-60}
    [[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "dev.sh: fuzz seconds must be a positive number" >&2; exit 2; }
    ensure_packages
    build_fuzz
    # New inputs stay in build-fuzz/work; an input that made a target fail and was fixed
    # goes into fuzz/corpus/<target> by hand, so that it is replayed from then on.
    fuzz_all "$seconds" "$FUZZ_BUILD/work"
    ;;
bench)
    ensure_packages
    build "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    "$ROOT/build-bench/benchbin/zorbix_bench" --stage="$ROOT/build-bench/stage" "${@:2}"
    ;;
*)
    echo "usage: ./dev.sh run|test|fuzz [seconds]|bench [options]" >&2
    exit 2
    ;;
esac
