#!/usr/bin/env bash
# Installs into a fresh prefix and checks that the program, its menu entry and its icon
# arrive, and that the menu entry starts the program by its name.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop="$prefix/share/applications/memokura.desktop"
for f in "$prefix/bin/memokura" "$prefix/share/icons/hicolor/32x32/apps/memokura.png" "$desktop"; do
  [[ -f "$f" ]] || { echo "missing after install: $f"; exit 1; }
done
[[ -x "$prefix/bin/memokura" ]] || { echo "not executable: $prefix/bin/memokura"; exit 1; }
# By name, as the package's entry has it: the desktop finds the program on PATH.
grep -qx "Exec=memokura" "$desktop" || { echo "wrong Exec line:"; grep Exec "$desktop"; exit 1; }
grep -qx "Icon=memokura" "$desktop" || { echo "wrong Icon line"; exit 1; }
echo "installed: bin/memokura, share/applications/memokura.desktop, share/icons/hicolor/32x32/apps/memokura.png"
