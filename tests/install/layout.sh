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
