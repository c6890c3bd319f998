#!/usr/bin/env bash
# Builds the Debian package as make deb does and checks what it holds with Debian's own tools:
#   check-package.sh SOURCE_DIR RELEASE_BUILD_DIR build|menu|metainfo|seams|lintian
set -euo pipefail
source_dir=$1
build=$2
what=$3
deb() {
  local found=("$build"/package/memokura_*.deb)
  [[ ${#found[@]} -eq 1 && -f "${found[0]}" ]] || { echo "no single package in $build/package" >&2; exit 1; }
  echo "${found[0]}"
}
unpacked() {
  local dir
  dir=$(mktemp -d)
  dpkg-deb -x "$(deb)" "$dir"
  echo "$dir"
}
case $what in
  build)
    make -s -C "$source_dir" package RELEASE_BUILD="$build" ${JOBS:+JOBS="$JOBS"} >/dev/null
    dpkg-deb -c "$(deb)"
    echo "Depends: $(dpkg-deb -f "$(deb)" Depends)"
    ;;
  menu)
    dir=$(unpacked); trap 'rm -rf "$dir"' EXIT
    desktop-file-validate "$dir/usr/share/applications/memokura.desktop"
    echo "desktop-file-validate: usr/share/applications/memokura.desktop is valid"
    ;;
  metainfo)
    dir=$(unpacked); trap 'rm -rf "$dir"' EXIT
    appstreamcli validate --no-net "$dir"/usr/share/metainfo/*.metainfo.xml
    ;;
  seams)
    # The test seams (MEMOKURA_TEST_SEAMS) read variables named MEMOKURA_TEST_*; a program
    # built with them would let anyone's environment shorten its auto-lock.
    dir=$(unpacked); trap 'rm -rf "$dir"' EXIT
    for program in "$dir"/usr/bin/*; do
      if grep -qa MEMOKURA_TEST_ "$program"; then
        echo "${program#"$dir"} is built with the test seams" >&2
        exit 1
      fi
    done
    echo "no test seams in $(cd "$dir" && echo usr/bin/*)"
    ;;
  lintian)
    # Errors and warnings (a program without its manual page, say) fail; notes are shown.
    # Lintian frowns on root, not on the package.
    lintian --fail-on error,warning --display-info "$(deb)" 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error,warning "$(deb)" >/dev/null 2>&1
    echo "lintian: no errors, no warnings"
    ;;
  *)
    echo "usage: $0 SOURCE_DIR RELEASE_BUILD_DIR build|menu|metainfo|seams|lintian" >&2
    exit 2
    ;;
esac
