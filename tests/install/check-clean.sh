#!/usr/bin/env bash
# `make clean` on build folders that hold memos: a program run from a build folder keeps its
# Memokura.ini beside itself, and make clean must keep that file (and a link of that name as a
# link) while everything else goes.
#   check-clean.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "make clean: $*" >&2; exit 1; }

build=$scratch/build
asan=$scratch/build-asan
portable=$scratch/build-portable
release=$scratch/build-release
mkdir -p "$build/src/store" "$build/portable" "$asan/fuzz/work" "$scratch/elsewhere" "$portable/src" "$release/package"
printf '[memos]\r\nMemoKey=1\r\n' >"$build/Memokura.ini"
printf 'portable\r\n' >"$build/portable/Memokura.ini"
printf 'target\r\n' >"$scratch/elsewhere/Memokura.ini"
ln -s "$scratch/elsewhere/Memokura.ini" "$asan/Memokura.ini"
printf 'portable build\r\n' >"$portable/Memokura.ini"
touch "$build/CMakeCache.txt" "$build/memokura" "$build/src/store/settings.cpp.o" \
      "$build/Memokura.ini.tmp" "$asan/fuzz/work/crash-1" "$portable/memokura" "$portable/src/a.o" \
      "$release/CMakeCache.txt" "$release/package/memokura_1_amd64.deb"
mkdir -p "$scratch/only-build/src"
touch "$scratch/only-build/src/a.o"

folders=(BUILD="$build" ASAN_BUILD="$asan" PORTABLE_BUILD="$portable" RELEASE_BUILD="$release")
out=$(make -s -C "$source_dir" clean "${folders[@]}" 2>&1) ||
  fail "failed: $out"
echo "$out"

[[ "$(cat "$build/Memokura.ini")" == $'[memos]\r\nMemoKey=1\r' ]] || fail "build/Memokura.ini lost or changed"
[[ "$(cat "$build/portable/Memokura.ini")" == $'portable\r' ]] || fail "build/portable/Memokura.ini lost"
[[ -L "$asan/Memokura.ini" && "$(readlink "$asan/Memokura.ini")" == "$scratch/elsewhere/Memokura.ini" ]] ||
  fail "the link build-asan/Memokura.ini was not kept as a link"
[[ "$(cat "$scratch/elsewhere/Memokura.ini")" == $'target\r' ]] || fail "the link's target changed"
[[ "$(cat "$portable/Memokura.ini")" == $'portable build\r' ]] || fail "build-portable/Memokura.ini lost"
[[ ! -e "$release" ]] || fail "build-release, without memos, was not removed"
left=$(cd "$scratch" && find build build-asan build-portable -mindepth 1 | sort | tr '\n' ' ')
[[ "$left" == "build-asan/Memokura.ini build-portable/Memokura.ini build/Memokura.ini build/portable build/portable/Memokura.ini " ]] ||
  fail "left behind: $left"
for kept in "$build/Memokura.ini" "$build/portable/Memokura.ini" "$asan/Memokura.ini" "$portable/Memokura.ini"; do
  grep -qF "$kept" <<<"$out" || fail "did not name $kept"
done

# A folder without memos goes entirely.
make -s -C "$source_dir" clean BUILD="$scratch/only-build" ASAN_BUILD="$scratch/none" \
  PORTABLE_BUILD="$scratch/none" RELEASE_BUILD="$scratch/none" >/dev/null
[[ ! -e "$scratch/only-build" ]] || fail "a build folder without Memokura.ini was not removed"
echo "make clean kept the four Memokura.ini and removed the rest"
