#!/usr/bin/env bash
# The Windows program's real windows under Wine, driven through X keys and the mouse on the
# display of scripts/with-xvfb (a window manager running), one row per step; later steps need
# the earlier ones, so the first failure ends the run.
#   smoke.sh MEMOKURA_EXE READBACK_EXE SHOTS_DIR [TOOL_EXE]
# MEMOKURA_WINE64 and MEMOKURA_WINEPATH name wine64 and the DLL folders, QT_PLUGIN_PATH the
# cross Qt's plugins. Each run has a Wine folder of its own, with the IPA fonts in its Fonts
# folder in place of the Japanese Windows fonts. The screenshots of the prompt, the main
# window and the editor go to SHOTS_DIR.
set -uo pipefail

exe=$1 readback=$2 shots=$3 tool=${4:-}
wine=${MEMOKURA_WINE64:-/usr/lib/wine/wine64}
: "${DISPLAY:?needs an X display with a window manager: scripts/with-xvfb}"

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-smoke.XXXXXX")
app=$work/app
mkdir -p "$app" "$shots"
# The settings file lives beside the program: a copy of its own keeps it in this run's folder.
cp "$exe" "$app/Memokura.exe"
ini=$app/Memokura.ini
export WINEPREFIX=$work/prefix WINEPATH=${MEMOKURA_WINEPATH:-} WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='

pid=
other=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
  [[ -n "$other" ]] && kill "$other" 2>/dev/null
  "$(dirname "$wine")/wineserver" -k 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
row=0
fail() {
  echo "not ok $row - $step: $*"
  shot "failed-step-$row"
  [[ -f "$ini" ]] && cp "$ini" "$shots/failed-step-$row.ini"
  cp "$work/program.log" "$shots/failed-step-$row.log" 2>/dev/null
  failed=$((failed + 1))
  echo "$passed passed, $failed failed"
  exit 1
}
ok() {
  echo "ok $row - $step"
  passed=$((passed + 1))
}

# Waits until the command succeeds, each try after the last has answered, for a minute at most.
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
  done
}

# The first visible window whose name matches the extended regular expression, once it is
# mapped (xdotool waits on the X server for it).
# A search that comes back empty (the window went between the match and the visibility test)
# is made again.
window_named() {
  local found= deadline=$((SECONDS + 60))
  while [[ -z "$found" ]] && ((SECONDS < deadline)); do
    found=$(timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)
  done
  echo "$found"
}
# x y width height of a window's client area on the screen (xdotool's own adds the frame's
# title bar once more to a framed window's place).
geometry() {
  xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { print x + 0, y + 0, w + 0, h + 0 }'
}
# The colour of one pixel of the screen, #RRGGBB.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -1; }
shot() { import -window root "$shots/$1.png"; }
read_file() { "$wine" "$readback" "Z:$ini" "$password" 2>/dev/null | tr -d '\r'; }
field() { read_file | sed -n "s/^$1=//p"; }

start() {
  "$wine" "$app/Memokura.exe" >"$work/program.log" 2>&1 &
  pid=$!
}
# Types into the window that has the keyboard once the window has it.
type_into() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
  xdotool type --delay 60 "$2"
}

password=tsuki7
title='bank memo'
body='pin 4321'
caption='Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ'
# The root in a colour of its own, so that a pixel the shape cuts out is known on the screen.
backdrop='#00FF00'
xsetroot -solid "$backdrop"

step="Wine folder of the run's own"
row=1
"$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot -i failed"
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
found=0
for f in /usr/share/fonts/opentype/ipafont-gothic/*.ttf /usr/share/fonts/opentype/ipafont-mincho/*.ttf; do
  [[ -f "$f" ]] && ln -sf "$f" "$fonts/" && found=1
done
((found)) || fail "no IPA fonts under /usr/share/fonts/opentype (fonts-ipafont)"
ok

step="the prompt shows its caption"
row=2
start
prompt=$(window_named 'ﾊﾟｽﾜｰﾄﾞを入力')
[[ -n "$prompt" ]] || fail "no prompt window"
name=$(xdotool getwindowname "$prompt")
[[ "$name" == "$caption" ]] || fail "caption '$name'"
shot windows-prompt
ok

step="a first password gives the 285 x 35 strip"
row=3
type_into "$prompt" "$password"
xdotool key Return
main=$(window_named '^Memokura$')
[[ -n "$main" ]] || fail "no main window"
strip_is_there() { read -r x y w h < <(geometry "$main"); [[ "$w $h" == "285 35" ]]; }
wait_for strip_is_there || fail "main window $(geometry "$main")"
wait_for test -s "$ini" || fail "no settings file"
[[ "$(field password)" == "$password" ]] || fail "the file's record holds '$(field password)'"
ok

step="the shape on screen: the safe drawn, a cut-out corner shows what is beneath"
row=4
read -r x y w h < <(geometry "$main")
safe_drawn() { safe=$(pixel $((x + 20)) $((y + 20))); [[ -n "$safe" && "${safe^^}" != "$backdrop" ]]; }
wait_for safe_drawn || fail "the safe at +20+20 is $safe"
corner=$(pixel $((x + 2)) $((y + 2)))
[[ "${corner^^}" == "$backdrop" ]] || fail "the corner at +2+2 is $corner, not the root's $backdrop"
shot windows-strip
ok

step="the strip has no task-bar entry"
row=5
states=$(xprop -id "$main" _NET_WM_STATE)
grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$states" || fail "$states"
ok

step="the strip stays above a window activated after it"
row=6
# A window of another program over the strip, activated after it; what the screen shows is
# read, since Wine's own z-order answers can say topmost while the screen does not.
xmessage -geometry "400x120+$((x > 50 ? x - 50 : 0))+$((y > 40 ? y - 40 : 0))" -bg '#2060a0' -fg '#2060a0' -name cover ' ' &
other=$!
cover=$(window_named '^cover$')
[[ -n "$cover" ]] || fail "the other window did not show"
xdotool windowactivate --sync "$cover" >/dev/null 2>&1
# Read right of the strip, low in the other window's client area.
cover_shown() {
  read -r cx cy cw ch < <(geometry "$cover")
  local seen
  seen=$(pixel $((cx + cw - 10)) $((cy + ch / 2)))
  [[ "${seen^^}" == "#2060A0" ]]
}
wait_for cover_shown || fail "the other window ($(geometry "$cover")) is not on the screen beside the strip"
now=$(pixel $((x + 20)) $((y + 20)))
[[ "$now" == "$safe" ]] || fail "the safe shows $now after the other window was activated, was $safe"
kill "$other" 2>/dev/null
wait "$other" 2>/dev/null
other=
ok

# The popup: a mapped override-redirect window, bigger than a tooltip, that was not there before.
popups() {
  xwininfo -root -children | awk '/^ +0x/ { print $1 }' | while read -r id; do
    info=$(xwininfo -id "$id")
    grep -q 'Map State: IsViewable' <<<"$info" && grep -q 'Override Redirect State: yes' <<<"$info" &&
      (($(awk '/Width:/ { print $2 }' <<<"$info") > 10)) && echo "$id"
  done
}
open_popup() {
  xdotool mousemove $((x + 20)) $((y + 20))
  before=$(popups)
  xdotool click 3
  popup_open() { [[ -n "$(comm -13 <(sort <<<"$before") <(popups | sort))" ]]; }
  wait_for popup_open
}

step="the popup opens on a right click"
row=7
open_popup || fail "no popup after a right press on the safe"
xdotool key Escape
ok

step="a memo added through the editor is in the file"
row=8
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus --sync "$main"
xdotool key Insert
editor_open() { editor=$(xdotool search --onlyvisible --name '^Memokura$' | grep -vx "$main" | head -1); [[ -n "$editor" ]]; }
wait_for editor_open || fail "Insert opened no editor"
read -r ex ey ew eh < <(geometry "$editor")
[[ "$ew $eh" == "350 257" ]] || fail "the editor is $ew x $eh"
# Each box's text replaced: the body's holds a hint to begin with.
xdotool windowactivate --sync "$editor" >/dev/null 2>&1 || xdotool windowfocus --sync "$editor"
xdotool key ctrl+a
xdotool type --delay 60 "$title"
xdotool key Tab ctrl+a
xdotool type --delay 60 "$body"
shot windows-editor
xdotool mousemove $((ex + 129)) $((ey + 240)) click 1
stored() { [[ "$(field titles)" == "$title" ]]; }
wait_for stored || fail "the file lists '$(field titles)'"
[[ "$(field body0)" == "$body" ]] || fail "the memo's body is '$(field body0)'"
ok

step="終了 writes the position"
row=9
# Dragged by the safe first, so that the place written is one the run chose.
xdotool mousemove $((x + 20)) $((y + 20)) mousedown 1 mousemove $((x + 220)) $((y + 170)) mouseup 1
moved() { read -r nx ny _ < <(geometry "$main"); [[ "$nx $ny" == "$((x + 200)) $((y + 150))" ]]; }
wait_for moved || fail "the drag left the strip at $(geometry "$main")"
x=$nx y=$ny
open_popup || fail "no popup"
# 終了 is the last entry.
xdotool key Up Return
wait_for bash -c "! kill -0 $pid 2>/dev/null" || fail "終了 did not end the program"
pid=
[[ "$(field left) $(field top)" == "$((x * 15)) $((y * 15))" ]] ||
  fail "the file has Left=$(field left) Top=$(field top) for the strip at $x,$y"
ok

step="a restart under the same password lists the memo"
row=10
start
prompt=$(window_named 'ﾊﾟｽﾜｰﾄﾞを入力')
[[ -n "$prompt" ]] || fail "no prompt"
type_into "$prompt" "$password"
xdotool key Return
main=$(window_named '^Memokura$')
[[ -n "$main" ]] || fail "no main window"
in_place() { [[ "$(geometry "$main" | cut -d' ' -f1-2)" == "$x $y" ]]; }
wait_for in_place || fail "the strip is at $(geometry "$main"), was left at $x $y"
# The selected title, as the editor shows it, through the clipboard.
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus --sync "$main"
xdotool key Return
wait_for editor_open || fail "Enter opened no editor"
xdotool windowactivate --sync "$editor" >/dev/null 2>&1
shown() {
  xdotool key ctrl+a ctrl+c
  [[ "$(xclip -o -selection clipboard 2>/dev/null)" == "$title" ]]
}
wait_for shown || fail "the editor shows '$(xclip -o -selection clipboard 2>/dev/null)'"
xdotool key Escape
ok

step="the tool's export and check on the file"
row=11
if [[ -z "$tool" ]]; then
  echo "ok $row - $step # SKIP memokura-tool.exe is not built for Windows yet"
else
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  cp "$tool" "$app/memokura-tool.exe"
  exported=$(printf '%s\n' "$password" | "$wine" "$app/memokura-tool.exe" --file "Z:$ini" --password-stdin export 2>&1 | tr -d '\r')
  grep -qF "$title" <<<"$exported" || fail "export gave: $exported"
  printf '%s\n' "$password" | "$wine" "$app/memokura-tool.exe" --file "Z:$ini" --password-stdin check >"$work/check.log" 2>&1 ||
    fail "check: $(cat "$work/check.log")"
  ok
fi

echo "$passed passed, $failed failed"
