#!/bin/bash
# The Debian package as a user gets it: made with cpack, installed with apt,
# the installed korvane run in Xvfb (the screen as the headless run shows it,
# Escape ends it with status 0, its temporary files go), and removed with apt,
# after which the machine is as it was: the same packages in the same states
# and none of the package's files left.
#
# Called as: deb_package.sh --build BUILD_DIR --korvane KORVANE
#   --screen-check SCREEN_CHECK --source SOURCE_DIR --scratch WORK_DIR
#   --version VERSION --app-id APP_ID
# KORVANE (the build's own executable) makes the reference frames.
# Exits 77 (skipped) when it may not change the machine.
. "$(dirname "$0")/../lib/intro_screen.sh"
. "$(dirname "$0")/layout.sh"
begin_session build version app-id -- "$@"
ID=$APP_ID

skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing a package with apt needs root; run as root to test the Debian package"
dpkg-query -W -f='${Status}\n' korvane 2>/dev/null | grep -q '^install ok installed' &&
    skip "a korvane package is already installed on this machine; this test leaves it alone"
for file in $(installed_files "$ID"); do
    [ -e "/usr/$file" ] && skip "/usr/$file already exists; installing the package would replace it"
done

INSTALLED=/usr/bin/korvane

# Whatever happens, the package goes again, and with it anything apt brought
# in for it.
at_exit remove_package


# --- the package
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log"; fail "cpack -G DEB failed"; }
DEB=$(ls "$WORK"/package/korvane_*.deb 2>/dev/null | head -n1)
[ -n "$DEB" ] || fail "cpack made no korvane_*.deb"
[ "$(dpkg-deb -f "$DEB" Package)" = korvane ] || fail "the package is not called korvane"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "the package's version is $(dpkg-deb -f "$DEB" Version), not $VERSION"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
note "Depends: $DEPENDS"

# Exactly the intro and its desktop files under /usr: nothing of the tests or the tools.
installed_files "$ID" | sed 's|^|usr/|' >"$WORK/expected.txt"
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort >"$WORK/files.txt"
diff -u "$WORK/expected.txt" "$WORK/files.txt" || fail "the package holds other files than expected"

# Every path of the package, folders too, and whether it is on the disk now.
dpkg-deb -c "$DEB" | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $6 }' >"$WORK/paths.txt"
on_disk() { while read -r path; do [ -e "$path" ] && echo "$path present" || echo "$path absent"; done <"$WORK/paths.txt"; }
on_disk >"$WORK/disk-before.txt"
packages_now >"$WORK/packages-before.txt"

# --- install
PUT_IN=korvane
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y --no-install-recommends "$DEB" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log"; fail "apt-get install of the package failed"; }
packages_now >"$WORK/packages-installed.txt"
# Anything apt brought in besides the package goes with it at the end.
names() { awk '{ print $1 }' "$1" | LC_ALL=C sort -u; }
PUT_IN=$(LC_ALL=C comm -13 <(names "$WORK/packages-before.txt") <(names "$WORK/packages-installed.txt") | tr '\n' ' ')
case " $PUT_IN " in *" korvane "*) ;; *) fail "apt reports no korvane installed" ;; esac
note "installed: $PUT_IN"
[ "$(command -v korvane)" = "$INSTALLED" ] || fail "korvane on the PATH is '$(command -v korvane)', not $INSTALLED"

# --- run the installed intro
start_display --screen 320x240x16
KORVANE=$INSTALLED start_korvane
wait_window
# The desktop matches the window to its entry, and so to its icon, by class.
class=$(xprop -id "$WINDOW" WM_CLASS 2>/dev/null | sed -n 's/.*, "\(.*\)"$/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$ID.desktop")
[ -n "$class" ] && [ "$class" = "$entry_class" ] ||
    fail "the window's class is '$class', the desktop entry expects '$entry_class'"
wait_first_frame
# Past the lead-in: the text is being typed, the music plays.
poll --within 60 eval 'shot typed && reveal "$SHOT" && [ "$LOW" -ge 2 ]' || fail "no text was typed"
[ "$PAGE" -le 1 ] || fail "page $PAGE shown this early ($SHOT)"
reference "$(page1_frame "$LOW")"
"$SCREEN_CHECK" compare "$SHOT" "$REF" >"$WORK/compare.txt" ||
    { cat "$WORK/compare.txt"; keep_png "$SHOT"; keep_png "$REF"; fail "the screen differs from headless frame $(page1_frame "$LOW") ($SHOT, $REF)"; }
note "the installed intro shows page 1 with $LOW characters, equal to headless frame $(page1_frame "$LOW")"

for name in BassMod.DLL Module.MOD; do
    [ -s "$PRIVATE_TMP/$name" ] || fail "$PRIVATE_TMP/$name is missing while the music plays"
done
# The package depends on every library that the intro and the player library
# it wrote out link to, each named by the package that holds it here.
echo "$DEPENDS" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (:].*//' | sort -u >"$WORK/depends.txt"
# dpkg knows a library by the path its package ships, with or without /usr.
owner_of() {
    local path=$1 candidate
    for candidate in "$path" "$(readlink -f "$path")"; do
        for candidate in "$candidate" "${candidate#/usr}" "/usr$candidate"; do
            dpkg -S "$candidate" 2>/dev/null | awk -F: -v p="$candidate" '$NF == " " p { print $1; exit }' | grep . && return 0
        done
    done
    return 1
}
for binary in "$INSTALLED" "$PRIVATE_TMP/BassMod.DLL"; do
    needed=$(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
    [ -n "$needed" ] || fail "objdump finds no library that $binary needs"
    for soname in $needed; do
        path=$(ldconfig -p | awk -v so="$soname" '$1 == so { print $NF; exit }')
        [ -n "$path" ] || fail "$soname, needed by $binary, is not known to ldconfig"
        owner=$(owner_of "$path") || fail "no package holds $path ($soname)"
        grep -qx "$owner" "$WORK/depends.txt" || fail "$binary needs $soname from $owner, which the package does not depend on"
        note "$(basename "$binary") needs $soname: $owner"
    done
done

send_keys Escape
wait_exit 60
[ "$EXIT_STATUS" -eq 0 ] || fail "Escape ended the installed intro with status $EXIT_STATUS"
for name in BassMod.DLL Module.MOD; do
    [ -e "$PRIVATE_TMP/$name" ] && fail "$PRIVATE_TMP/$name is still there after the intro ended"
done

# --- remove, and the machine is as it was
remove_package || fail "the package could not be removed"
packages_now >"$WORK/packages-after.txt"
diff -u "$WORK/packages-before.txt" "$WORK/packages-after.txt" || fail "the packages on the machine differ from before the install"
on_disk >"$WORK/disk-after.txt"
diff -u "$WORK/disk-before.txt" "$WORK/disk-after.txt" || fail "paths of the package were left behind, or taken away"
ls /var/lib/dpkg/info/korvane.* >/dev/null 2>&1 && fail "dpkg still keeps files of korvane in /var/lib/dpkg/info"
note "PASS"
