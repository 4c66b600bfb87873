#!/bin/bash
# cmake --install into a scratch prefix: exactly the intro and its desktop
# files, each valid for the desktop's own checkers, the one version in each,
# and icons that are the program's own at 32 x 32 and drawn afresh above it.
#
# Called as: install_tree.sh --build BUILD_DIR --source SOURCE_DIR
#                            --scratch WORK_DIR --version VERSION --app-id APP_ID
. "$(dirname "$0")/../lib/toolkit.sh"
. "$(dirname "$0")/layout.sh"
set -u
options build source scratch version app-id -- "$@"
new_scratch --into WORK --at "$SCRATCH"
ID=$APP_ID
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "cmake --install failed"; }

# Exactly these files.
{ installed_files "$ID"; capture_built "$BUILD" && capture_files; } | LC_ALL=C sort >"$WORK/expected.txt"
(cd "$PREFIX" && find . -mindepth 1 ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/found.txt"
diff -u "$WORK/expected.txt" "$WORK/found.txt" || fail "the install holds other files than expected"
[ -x "$PREFIX/bin/korvane" ] || fail "bin/korvane is not executable"

DESKTOP=$PREFIX/share/applications/$ID.desktop
METAINFO=$PREFIX/share/metainfo/$ID.metainfo.xml

# The desktop's own checkers, which also check that the metainfo, the desktop
# entry and the icons name each other.
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate rejects $DESKTOP"
appstreamcli validate --no-net "$METAINFO" || fail "appstreamcli rejects $METAINFO"
appstreamcli validate-tree --no-net "$PREFIX" || fail "appstreamcli rejects the installed tree"
grep -qx "Exec=korvane" "$DESKTOP" || fail "the desktop entry does not start korvane"
grep -qx "Icon=$ID" "$DESKTOP" || fail "the desktop entry does not name the icon $ID"

# The one version everywhere.
grep -qx "X-Korvane-Version=$VERSION" "$DESKTOP" || fail "the desktop entry lacks version $VERSION"
grep -q "<release version=\"$VERSION\"" "$METAINFO" || fail "the metainfo lacks release $VERSION"
strings "$PREFIX/bin/korvane" | grep -qx "Korvane $VERSION" || fail "bin/korvane does not say Korvane $VERSION"
if capture_built "$BUILD"; then
    [ "$("$PREFIX/bin/korvane-capture" --version)" = "korvane-capture (Korvane) $VERSION" ] ||
        fail "bin/korvane-capture does not say version $VERSION"
fi

# The icons. ImageMagick reads them, independently of the writer.
alpha_values() { convert "$1" -alpha extract -depth 8 -compress none pgm:- | awk 'NR > 3 { for (i = 1; i <= NF; i++) print $i }'; }
# 1 where at least half of a 32 x 32 cell is covered.
silhouette32() { convert "$1" -filter box -resize 32x32 -alpha extract -threshold 50% -depth 8 -compress none pgm:- | awk 'NR > 3 { for (i = 1; i <= NF; i++) print ($i > 0) }'; }

ICONS=$PREFIX/share/icons/hicolor
ICON32=$ICONS/32x32/apps/$ID.png
silhouette32 "$ICON32" >"$WORK/silhouette-32.txt"
for size in $ICON_SIZES; do
    icon=$ICONS/${size}x$size/apps/$ID.png
    read -r format width height <<<"$(identify -format '%m %w %h\n' "$icon" 2>/dev/null | head -n1)"
    [ "$format $width $height" = "PNG $size $size" ] || fail "$icon is '$format $width $height', not a $size x $size PNG"
    software=$(identify -format '%[Software]' "$icon" 2>/dev/null)
    [ "$software" = "Korvane $VERSION" ] || fail "$icon says it was made by '$software'"
    [ "$size" -eq 32 ] && continue

    # The same design: scaled down to 32 x 32 it covers the cells the
    # program's own icon covers, but for a few along the edges.
    silhouette32 "$icon" >"$WORK/silhouette-$size.txt"
    differ=$(paste "$WORK/silhouette-32.txt" "$WORK/silhouette-$size.txt" | awk '$1 != $2' | wc -l)
    [ "$differ" -le 31 ] || fail "$icon scaled to 32 x 32 differs from the program's icon in $differ of 1024 cells"
    # Drawn at its size, not enlarged: its edges are smoothed (an icon
    # enlarged pixel by pixel has none between clear and solid) and one pixel
    # wide (one enlarged smoothly has them size / 32 pixels wide), so the
    # partly covered pixels are about three for each pixel of the side.
    partial=$(alpha_values "$icon" | awk '$1 > 0 && $1 < 255' | wc -l)
    [ "$partial" -gt 0 ] || fail "$icon has no smoothed edge: an enlargement of the 32 x 32 icon?"
    [ "$partial" -lt $((5 * size)) ] || fail "$icon has $partial partly covered pixels: blurred, as an enlargement is"
    echo "${size}x$size: $differ cells off the program's icon, $partial edge pixels"
done

# The 32 x 32 icon is the program's own, pixel for pixel, its black background
# made clear.
convert "$SOURCE/assets/MainIcon.bmp" -transparent black "png32:$WORK/own-icon.png"
differ=$(compare -metric AE "$ICON32" "$WORK/own-icon.png" null: 2>&1)
[ "$differ" = 0 ] || fail "the 32 x 32 icon differs from assets/MainIcon.bmp in $differ pixels"

echo PASS
