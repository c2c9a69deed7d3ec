#!/usr/bin/env bash
# One entry point for building, running and testing on a fresh Debian 12 machine (as root).
#   ./dev.sh run    install what is missing, build, stage and run the main job
#   ./dev.sh test   the same install and build, then every test, then again under ASan+UBSan
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

# Debian packages the build and the tests need.
PACKAGES=(
    build-essential cmake pkg-config
    libgtest-dev libgmock-dev
    libxml2-dev libxslt1-dev
    util-linux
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
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    build "$ROOT/build-asan" -DZORBIX_SANITIZE=address
    run_tests "$ROOT/build-asan"
    ;;
*)
    echo "usage: ./dev.sh run|test" >&2
    exit 2
    ;;
esac
