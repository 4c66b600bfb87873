#!/bin/bash
# The korvane-capture package as a user gets it: made with cpack beside the
# intro's, holding only the capture; the intro's package pulls in no FFmpeg;
# installed with apt, the installed program captures a file that decodes
# without an error and leaves nothing in TMPDIR; removed with apt, after which
# the machine is as it was.
#
# Called as: deb_capture_package.sh --build BUILD_DIR --scratch WORK_DIR --version VERSION
# Exits 77 (skipped) when it may not change the machine.
set -u
. "$(dirname "$0")/../lib/toolkit.sh"
. "$(dirname "$0")/layout.sh"
options build scratch version -- "$@"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "$*"; }

[ "$(id -u)" -eq 0 ] || skip "installing a package with apt needs root; run as root to test the Debian package"
dpkg-query -W -f='${Status}\n' korvane-capture 2>/dev/null | grep -q '^install ok installed' &&
    skip "a korvane-capture package is already installed on this machine; this test leaves it alone"
for file in $(capture_files); do
    [ -e "/usr/$file" ] && skip "/usr/$file already exists; installing the package would replace it"
done

new_scratch --into WORK --at "$SCRATCH"
mkdir -p "$WORK/out" "$WORK/tmp"
at_exit remove_package

# --- the packages
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log"; fail "cpack -G DEB failed"; }
DEB=$(ls "$WORK"/package/korvane-capture_*.deb 2>/dev/null | head -n1)
INTRO_DEB=$(ls "$WORK"/package/korvane_*.deb 2>/dev/null | head -n1)
[ -n "$DEB" ] || fail "cpack made no korvane-capture_*.deb"
[ -n "$INTRO_DEB" ] || fail "cpack made no korvane_*.deb beside it"
[ "$(dpkg-deb -f "$DEB" Package)" = korvane-capture ] || fail "the package is not called korvane-capture"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "the package's version is $(dpkg-deb -f "$DEB" Version), not $VERSION"
capture_files | sed 's|^|usr/|' >"$WORK/expected.txt"
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort >"$WORK/files.txt"
diff -u "$WORK/expected.txt" "$WORK/files.txt" || fail "the package holds other files than the capture's"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
note "Depends: $DEPENDS"
for library in libavformat libavcodec libxmp4; do
    grep -q "$library" <<<"$DEPENDS" || fail "the package does not depend on $library"
done
dpkg-deb -f "$INTRO_DEB" Depends | grep -q libav && fail "the intro's package depends on FFmpeg: $(dpkg-deb -f "$INTRO_DEB" Depends)"

dpkg-deb -c "$DEB" | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $6 }' >"$WORK/paths.txt"
on_disk() { while read -r path; do [ -e "$path" ] && echo "$path present" || echo "$path absent"; done <"$WORK/paths.txt"; }
on_disk >"$WORK/disk-before.txt"
packages_now >"$WORK/packages-before.txt"

# --- install and capture
PUT_IN=korvane-capture
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y --no-install-recommends "$DEB" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log"; fail "apt-get install of the package failed"; }
packages_now >"$WORK/packages-installed.txt"
names() { awk '{ print $1 }' "$1" | LC_ALL=C sort -u; }
PUT_IN=$(LC_ALL=C comm -13 <(names "$WORK/packages-before.txt") <(names "$WORK/packages-installed.txt") | tr '\n' ' ')
case " $PUT_IN " in *" korvane-capture "*) ;; *) fail "apt reports no korvane-capture installed" ;; esac
[ "$(command -v korvane-capture)" = /usr/bin/korvane-capture ] || fail "korvane-capture on the PATH is '$(command -v korvane-capture)'"
TMPDIR=$WORK/tmp /usr/bin/korvane-capture -q --ticks 200 "$WORK/out/intro.mkv" || fail "the installed capture failed"
errors=$(ffmpeg -nostdin -v error -i "$WORK/out/intro.mkv" -f null - 2>&1) || fail "ffmpeg cannot read the capture"
[ -z "$errors" ] || fail "decoding the capture: $errors"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$WORK/out/intro.mkv")
[ "$frames" = 200 ] || fail "the capture holds $frames frames, not 200"
left=$(find "$WORK/tmp" -mindepth 1 ! -type d)
[ -z "$left" ] || fail "the installed capture left in TMPDIR: $left"

# --- remove, and the machine is as it was
remove_package || fail "the package could not be removed"
packages_now >"$WORK/packages-after.txt"
diff -u "$WORK/packages-before.txt" "$WORK/packages-after.txt" || fail "the packages on the machine differ from before the install"
on_disk >"$WORK/disk-after.txt"
diff -u "$WORK/disk-before.txt" "$WORK/disk-after.txt" || fail "paths of the package were left behind, or taken away"
note "PASS"
