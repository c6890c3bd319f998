#!/usr/bin/env bash
# Checks the Windows zip that make windows writes:
#   check-windows-zip.sh ZIP listing PROGRAM...    it holds the programs and every DLL that
#                                                  they and the DLLs in it load, but Windows'
#   check-windows-zip.sh ZIP starts WINE PROBE ICO    the probe, unpacked beside the programs,
#                                                  starts under Wine on the zip's DLLs alone
#   check-windows-zip.sh ZIP tool WINE               memokura-tool.exe --help, from the zip
set -euo pipefail
zip=$1
what=$2
shift 2
[[ -f $zip ]] || { echo "no zip at $zip" >&2; exit 1; }
top=$(basename "$zip" .zip)
unpacked() {
  local dir
  dir=$(mktemp -d)
  unzip -q "$zip" -d "$dir"
  echo "$dir/$top"
}
# Wine with no WINEPATH, so that a DLL comes from beside the program or from Wine's own system
# folder; in the build's Wine folder (WINEPREFIX), which the other Windows tests have made.
wine_in() {
  local wine=$1
  shift
  env -u WINEPATH WINEDLLOVERRIDES='mscoree,mshtml=' WINEDEBUG=-all "$wine" "$@"
}

case $what in
  listing)
    unzip -Z1 "$zip" | sort
    missing=0
    for entry in Qt6Core.dll Qt6Concurrent.dll Qt6Gui.dll Qt6Widgets.dll \
        platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll \
        libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll "$@"; do
      unzip -Z1 "$zip" "$top/$entry" >/dev/null 2>&1 || { echo "missing: $top/$entry"; missing=1; }
    done
    # Every DLL a file in the zip imports is in the zip's folder or one Windows has (Wine's
    # own set of them stands for it here, and the API sets, api-ms-win-*, that Windows maps
    # onto its own); libsodium's would be neither, being linked in.
    dir=$(unpacked); trap 'rm -rf "$(dirname "$dir")"' EXIT
    system=$(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ | tr '[:upper:]' '[:lower:]')
    own=$(find "$dir" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
    while IFS= read -r -d '' file; do
      for dll in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print tolower($3) }'); do
        [[ $dll == api-ms-win-* ]] || grep -qxF "$dll" <<<"$own"$'\n'"$system" ||
          { echo "unresolved: ${file#"$dir"/} loads $dll"; missing=1; }
      done
    done < <(find "$dir" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)
    exit $missing
    ;;
  starts)
    wine=$1 probe=$2 ico=$3
    dir=$(unpacked); trap 'rm -rf "$(dirname "$dir")"' EXIT
    cp "$probe" "$dir/"
    (cd "$dir" && wine_in "$wine" "./$(basename "$probe")" "Z:$ico")
    ;;
  tool)
    wine=$1
    dir=$(unpacked); trap 'rm -rf "$(dirname "$dir")"' EXIT
    [[ -f $dir/memokura-tool.exe ]] || { echo "no memokura-tool.exe in the zip" >&2; exit 1; }
    help=$(cd "$dir" && wine_in "$wine" ./memokura-tool.exe --help)
    printf '%s\n' "$help"
    grep -q 'memokura-tool' <<<"$help"
    ;;
  *) echo "usage: $0 ZIP listing|starts|tool ..." >&2; exit 2 ;;
esac
