#!/usr/bin/env bash
# The README's first commands on a fresh Debian 12 machine: a minimal root made by debootstrap
# from the mirror this machine's apt uses, with nothing in it but `make`, gets a copy of the
# source tree; there `make run` must reach the password prompt on this X display,
# `make deb` must leave the package, and the package installed must keep root's and a user's
# memos in their own config folders.
#   check-fresh-machine.sh SOURCE_DIR WORK_DIR
# It needs root (debootstrap, mounts, chroot) and exits 77, skipped, without it. WORK_DIR keeps
# the bare root debootstrap made, as a tarball, and the .deb files apt downloaded; each run
# unpacks a new root from the tarball, so every package `make` and its commands need is
# installed again, and removes that root however the run ends.
set -euo pipefail

suite=bookworm   # Debian 12
source_dir=$(realpath "$1")
mkdir -p "$2"
work=$(realpath "$2")
started=$SECONDS

say() { printf 'fresh machine: %s\n' "$*"; }
fail() { printf 'fresh machine: %s\n' "$*" >&2; exit 1; }
elapsed() { printf '%dm%02ds' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }

if [[ $(id -u) -ne 0 ]]; then
  say "skipped: debootstrap, the mounts and chroot need root"
  exit 77
fi
for tool in debootstrap chroot xdotool xprop findmnt flock; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ -n "${DISPLAY:-}" ]] || fail "DISPLAY is not set: the prompt needs an X display"
display_number=${DISPLAY#*:}
display_number=${display_number%%.*}
[[ -S /tmp/.X11-unix/X$display_number ]] || fail "no socket /tmp/.X11-unix/X$display_number for $DISPLAY"

# The mirror apt on this machine fetches the suite from, as apt itself reads its sources.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
         awk -v suite="$suite" '$2 == suite { print $1; exit }')
[[ -n "$mirror" ]] || fail "apt has no source for $suite (apt-get indextargets names none)"

# One run at a time in WORK_DIR.
exec 9>"$work/lock"
flock 9

root=
unmount_all() {
  # Everything mounted under WORK_DIR, ours and any debootstrap left, innermost first.
  local target
  while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target"
  done < <(findmnt -rn -o TARGET | grep -F "$work/" | sort -r)
}
end_processes_in() {
  # Whatever still runs inside the root (the program, a build) is ended before its mounts go.
  local dir=$1 round pids
  for round in 1 2 3 4 5 6 7 8 9 10; do
    pids=$(find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/root' \
             \( -lname "$dir" -o -lname "$dir/*" \) 2>/dev/null | cut -d/ -f3)
    [[ -z "$pids" ]] && return 0
    kill -KILL $pids 2>/dev/null
    sleep 0.2   # the killed processes leave /proc once reaped
  done
  return 0
}
cleanup() {
  local status=$?
  # Every step is tried, whatever fails before it.
  set +e
  trap - EXIT INT TERM HUP
  [[ -n "${search_pid:-}" ]] && kill "$search_pid" 2>/dev/null
  if [[ -n "${watchdog:-}" ]]; then
    pkill -P "$watchdog" 2>/dev/null
    kill "$watchdog" 2>/dev/null
  fi
  for dir in "$work"/root.* "$work"/minbase.*; do
    [[ -d "$dir" ]] && end_processes_in "$dir"
  done
  unmount_all
  if findmnt -rn -o TARGET | grep -qF "$work/"; then
    echo "fresh machine: mounts are left under $work; nothing there was removed" >&2
    status=1
  else
    # --one-file-system as well, although no mount is left.
    rm -rf --one-file-system "$work"/root.* "$work"/minbase.*
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A deadline of its own, below ctest's timeout, so that a step that hangs still ends in the
# cleanup rather than in a kill that leaves the mounts.
(sleep 2400; grep -qF check-fresh-machine "/proc/$$/cmdline" && kill -TERM $$) 2>/dev/null &
watchdog=$!

# A run cut short earlier may have left its root; the cleanup above removes it too.
unmount_all

# The bare minimal root, made once per WORK_DIR and mirror; nothing of Memokura's is in it.
tarball=$work/minbase-$suite.tar
if [[ ! -f "$tarball" || "$(cat "$tarball.mirror" 2>/dev/null)" != "$mirror" ]]; then
  say "debootstrap --variant=minbase $suite from $mirror"
  fresh=$(mktemp -d "$work/minbase.XXXXXX")
  if ! debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 30 "$work/debootstrap.log" >&2
    fail "debootstrap failed (whole log: $work/debootstrap.log)"
  fi
  unmount_all
  tar -C "$fresh" -cf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  echo "$mirror" >"$tarball.mirror"
  rm -rf --one-file-system "$fresh"
  say "minimal root made in $(elapsed)"
fi

root=$(mktemp -d "$work/root.XXXXXX")
tar -C "$root" -xf "$tarball"
# The root's / as a machine's: an ordinary user runs programs there too.
chmod 755 "$root"
cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"

mkdir -p "$work/apt-archives/partial" "$root/tmp/.X11-unix"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Downloads only: what apt fetched once is not fetched again, but it is installed every run.
mount --bind "$work/apt-archives" "$root/var/cache/apt/archives"

# JOBS, when make test was given it, bounds the builds in the root as well.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb DISPLAY="$DISPLAY" JOBS="${JOBS:-$(nproc)}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
installed() { in_root dpkg-query -W -f '${Status}\n' | grep -c 'install ok installed'; }

# What the README asks of a fresh machine: make, as root.
if ! in_root sh -c 'apt-get update -q && apt-get install -y -q --no-install-recommends make' \
     >"$work/make-install.log" 2>&1; then
  tail -n 30 "$work/make-install.log" >&2
  fail "installing make failed"
fi
bare=$(installed)

# The tree as git knows it (tracked files as they are now, and new ones not ignored): no build
# folders, no run/ folder, no .git.
mkdir "$root/root/memokura"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
     tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$root/root/memokura" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./run --exclude=./.git -cf - . |
    tar -C "$root/root/memokura" -xf -
fi
say "root ready with make and the tree in $(elapsed)"

# make run, up to the prompt on this display; then the program is ended.
run_log=$work/make-run.log
in_root sh -c 'cd /root/memokura && exec make run' >"$run_log" 2>&1 &
make_pid=$!
# The prompt's title, of which xdotool's patterns match only the ASCII parts byte by byte; its
# role then tells it from any other window of the program.
LC_ALL=C xdotool search --sync --onlyvisible --name '^Memokura.*Enter:.*ESC:' >"$work/prompt.id" &
search_pid=$!
finished=
wait -n -p finished "$make_pid" "$search_pid" || true
if [[ "$finished" != "$search_pid" ]]; then
  tail -n 40 "$run_log" >&2
  fail "make run ended before the password prompt showed (whole output: $run_log)"
fi
search_pid=
window=$(head -n 1 "$work/prompt.id")
role=$(xprop -id "$window" -notype WM_WINDOW_ROLE)
[[ "$role" == 'WM_WINDOW_ROLE = "Form3"' ]] || fail "the window that showed is not the password prompt ($role)"
program_pid=$(xdotool getwindowpid "$window")
say "make run showed the password prompt in $(elapsed), $(($(installed) - bare)) packages installed"
kill -TERM "$program_pid"
if ! wait "$make_pid"; then
  tail -n 20 "$run_log" >&2
  fail "make run did not end cleanly once the program was asked to end"
fi
after_run=$(installed)

deb_log=$work/make-deb.log
if ! in_root sh -c 'cd /root/memokura && make deb' >"$deb_log" 2>&1; then
  tail -n 40 "$deb_log" >&2
  fail "make deb failed (whole output: $deb_log)"
fi
packages=("$root"/root/memokura/build-release/package/memokura_*_amd64.deb)
[[ -f "${packages[0]}" ]] || fail "make deb left no build-release/package/memokura_*_amd64.deb"
say "make deb made ${packages[0]##*/} in $(elapsed), $(($(installed) - after_run)) more packages installed"
total=$(($(installed) - bare))

# The package installed as README says, then used by root and by an ordinary user: each gets a
# file of their own in their config folder, and nothing is written under /usr, not even by
# root, who may write there. A file an earlier version left in /usr/bin is not used.
install_log=$work/package-install.log
if ! in_root sh -c "apt-get install -y -q --no-install-recommends /root/memokura/build-release/package/${packages[0]##*/}" \
     >"$install_log" 2>&1; then
  tail -n 30 "$install_log" >&2
  fail "installing the package failed (whole output: $install_log)"
fi
in_root useradd --create-home --shell /bin/sh memouser
printf '[Location]\r\nLeft=10\r\n' >"$root/usr/bin/Memokura.ini"
chmod 600 "$root/usr/bin/Memokura.ini"
cp -p "$root/usr/bin/Memokura.ini" "$work/left-behind.ini"
printf 'title,body\r\nbank,PIN 1234\r\n' >"$root/tmp/memos.csv"
chmod 644 "$root/tmp/memos.csv"
touch "$root/tmp/before-use"
# As the user USER_ID with HOME: memokura-tool makes the file, then the program starts on it and
# takes its lock there (its prompt asks for the password the tool set) and is ended.
as_user() {
  local id=$1 home=$2
  shift 2
  chroot --userspec="$id:$id" "$root" /usr/bin/env -i HOME="$home" DISPLAY="$DISPLAY" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
use_as() {
  local id=$1 home=$2 ini=$2/.config/memokura/Memokura.ini out window pid program
  out=$(printf 'tsuki\ntsuki\n' | as_user "$id" "$home" memokura-tool --password-stdin import /tmp/memos.csv 2>&1) ||
    fail "memokura-tool import as user $id failed: $out"
  grep -qF "$ini" <<<"$out" || fail "memokura-tool as user $id did not use $ini: $out"
  [[ "$(stat -c '%u %a' "$root$ini" 2>&1)" == "$id 600" ]] ||
    fail "as user $id: no $ini of its own, mode 600 ($(stat -c '%u %a' "$root$ini" 2>&1))"
  [[ "$(stat -c '%u %a' "$root${ini%/*}")" == "$id 700" ]] || fail "as user $id: ${ini%/*} is not its own, mode 700"
  as_user "$id" "$home" memokura >"$work/program-$id.log" 2>&1 &
  program=$!
  LC_ALL=C xdotool search --sync --onlyvisible --name '^Memokura.*Enter:.*ESC:' >"$work/prompt.id" &
  search_pid=$!
  finished=
  wait -n -p finished "$program" "$search_pid" || true
  if [[ "$finished" != "$search_pid" ]]; then
    cat "$work/program-$id.log" >&2
    fail "the installed program, run as user $id, ended before its password prompt showed"
  fi
  search_pid=
  window=$(head -n 1 "$work/prompt.id")
  pid=$(xdotool getwindowpid "$window")
  # The lock is held on the settings file itself for as long as the program runs.
  find "/proc/$pid/fd" \( -lname "$root$ini" -o -lname "$ini" \) | grep -q . ||
    fail "the installed program, run as user $id, does not hold $ini: $(ls -l "/proc/$pid/fd" | grep -F /)"
  kill -TERM "$pid"
  wait "$program" || fail "the installed program, run as user $id, did not end cleanly"
}
use_as 0 /root
use_as "$(in_root id -u memouser)" /home/memouser
cmp -s "$root/usr/bin/Memokura.ini" "$work/left-behind.ini" || fail "the file left in /usr/bin was changed"
written=$(find "$root/usr" -newer "$root/tmp/before-use" | sed "s|^$root||")
[[ -z "$written" ]] || fail "written under /usr: $written"
say "the installed package kept root's and a user's memos in their config folders, nothing under /usr, in $(elapsed)"
say "passed in $(elapsed): $total packages installed on top of a minimal root with make"
