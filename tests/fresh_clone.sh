#!/usr/bin/env bash
# The README's commands, in the order it shows them, from a fresh copy of the tree: ./dev run
# (without a terminal the program says so and ends), cmake --install into ~/.local, then
# cpack -G DEB. Checks what was installed and packaged, that packaging built no test, and that
# an install whose build fails copies nothing.
#   tests/fresh_clone.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The tree as a clone of it has it: the files that git tracks (and new ones it does not
# ignore), or everything but build trees where it is not a checkout.
mkdir -p "$work/src" "$work/home"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -C "$work/src" -xf -
else
  (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -C "$work/src" -xf -
fi

cd "$work/src"
export HOME=$work/home
unset QELTCFG_BUILD_DIR WINDIR
# No controlling terminal, so that the dialog cannot open on the one that runs the tests.
run_output=$(setsid -w ./dev run </dev/null 2>&1) || fail "./dev run: $run_output"
grep -q 'must be a terminal; nothing was changed' <<<"$run_output" ||
  fail "./dev run did not reach the program: $run_output"

install_output=$(bash -c 'cmake --install build --prefix ~/.local' 2>&1) ||
  fail "cmake --install: $install_output"
prefix=$HOME/.local
installed=(bin/qeltcfg share/man/man1/qeltcfg.1 share/applications/qeltcfg.desktop
  share/icons/hicolor/32x32/apps/qeltcfg.png)
for file in "${installed[@]}"; do
  [[ -s $prefix/$file ]] || fail "not installed: $file"
done
[[ -x $prefix/bin/qeltcfg ]] || fail "bin/qeltcfg is not executable"
[[ $(head -c 8 "$prefix/share/icons/hicolor/32x32/apps/qeltcfg.png" | od -An -tx1 | tr -d ' \n') == \
  89504e470d0a1a0a ]] || fail "the icon is not a PNG"

cpack_output=$(cd build && cpack -G DEB 2>&1) || fail "cpack -G DEB: $cpack_output"
package=$(ls build/qeltcfg_*.deb)
packaged=$(dpkg-deb -c "$package" | awk '{print $6}')
for file in "${installed[@]}"; do
  grep -qx "./usr/$file" <<<"$packaged" || fail "not in the package: $file"
done
# Installing and packaging build what they install, not the test suite.
tests_built=$(find build -name '*_tests' -type f -perm -u+x | head -3)
[[ -z $tests_built ]] || fail "packaging built tests: $tests_built"

# A build that fails stops the install before anything is copied.
rm build/qeltcfg.png
echo '#error broken on purpose' >>tools/icon_to_png.cpp
broken_prefix=$work/broken
if cmake --install build --prefix "$broken_prefix" >/dev/null 2>&1; then
  fail "an install whose build failed succeeded"
fi
[[ -z $(find "$broken_prefix" -type f 2>/dev/null) ]] || fail "a failed install copied files"
echo "The README's commands work in order from a fresh copy."
