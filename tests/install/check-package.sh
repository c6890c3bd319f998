#!/usr/bin/env bash
# Builds the Debian package and checks what it holds with Debian's own tools:
#   check-package.sh BUILD_DIR build|menu|metainfo|lintian
set -euo pipefail
build=$1
what=$2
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
    rm -f "$build"/package/memokura_*.deb
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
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
  lintian)
    # Errors and warnings (a program without its manual page, say) fail; notes are shown.
    # Lintian frowns on root, not on the package.
    lintian --fail-on error,warning --display-info "$(deb)" 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error,warning "$(deb)" >/dev/null 2>&1
    echo "lintian: no errors, no warnings"
    ;;
  *)
    echo "usage: $0 BUILD_DIR build|menu|metainfo|lintian" >&2
    exit 2
    ;;
esac
