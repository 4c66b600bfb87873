# What an install holds, shared by the install tests. Sourced, not run.

ICON_SIZES="32 48 64 128 256"

# installed_files APP_ID: every file an install puts under its prefix, sorted,
# relative to the prefix. Nothing else may be there: no test, tool or library.
installed_files() {
    {
        echo bin/korvane
        echo share/doc/korvane/LICENSE
        echo share/doc/korvane/THIRD-PARTY-NOTICES
        echo share/doc/korvane/copyright
        echo "share/applications/$1.desktop"
        echo "share/metainfo/$1.metainfo.xml"
        for size in $ICON_SIZES; do
            echo "share/icons/hicolor/${size}x$size/apps/$1.png"
        done
    } | LC_ALL=C sort
}

# capture_files: what korvane-capture adds to an install where it is built, sorted; its
# Debian package holds exactly these.
capture_files() {
    {
        echo bin/korvane-capture
        echo share/doc/korvane-capture/LICENSE
        echo share/doc/korvane-capture/THIRD-PARTY-NOTICES
        echo share/doc/korvane-capture/copyright
    } | LC_ALL=C sort
}

# capture_built BUILD_DIR: whether that build makes korvane-capture.
capture_built() { grep -qx 'KORVANE_CAPTURE:BOOL=ON' "$1/CMakeCache.txt" 2>/dev/null; }

# The packages a test put in (PUT_IN) go again, and with them anything apt
# brought in for them; the test's at_exit runs this whatever happens.
PUT_IN=
remove_package() {
    [ -n "$PUT_IN" ] || return 0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 purge -y $PUT_IN >"$WORK/purge.log" 2>&1 ||
        { cat "$WORK/purge.log" >&2; echo "FAIL: apt-get purge $PUT_IN failed" >&2; return 1; }
    PUT_IN=
}

# Every package on the machine with its version and state, sorted.
packages_now() { dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort; }

