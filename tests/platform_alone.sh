#!/usr/bin/env bash
# The platform as a library of its own: copies the build files, platform/ and the shared test
# helpers, and nothing of the system (settings/, lists/, dialog/) or of the program
# (program/), into a fresh directory, then builds the platform there and runs its tests.
#   tests/platform_alone.sh [JOBS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${1:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/tests"
cp -r CMakeLists.txt cmake platform "$work/src/"
cp -r tests/support "$work/src/tests/"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug -DQELTCFG_BUILD_SYSTEM=OFF >/dev/null
cmake --build "$work/build" -j"$jobs"
ctest --test-dir "$work/build" --output-on-failure -j"$jobs"
