#!/bin/sh
# `cmake --install` into a temporary prefix: exactly the files of the install layout,
# icons of the sizes their folders name, the licence text, and a desktop entry and
# metainfo that the freedesktop validators accept.
# Usage: install_tree.sh <build folder> <expected-files list> <source folder> <app id>
set -u
build="$1"
expected="$2"
source="$3"
app_id="$4"
work=$(mktemp -d /tmp/larkspan-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install failed"; exit 1; }

(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/found"
LC_ALL=C sort "$expected" >"$work/expected"
diff "$work/expected" "$work/found" >"$work/diff" ||
    { cat "$work/diff"; fail "the installed files differ from the list (< missing, > unexpected)"; }

[ -x "$prefix/bin/larkspan" ] || fail "bin/larkspan is not executable"
cmp -s "$source/LICENSE" "$prefix/share/larkspan/license.txt" ||
    fail "share/larkspan/license.txt is not the licence text"

for png in "$prefix"/share/icons/hicolor/*x*/apps/"$app_id".png; do
    size=$(basename "$(dirname "$(dirname "$png")")") # "48x48"
    file -b "$png" | grep -q "^PNG image data, ${size%x*} x ${size#*x}," ||
        fail "$png is not a ${size} PNG: $(file -b "$png")"
done

desktop="$prefix/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" >"$work/validate" 2>&1 ||
    { cat "$work/validate"; fail "desktop-file-validate rejects the desktop entry"; }
# It exits 0 on hints (more than one main category, say): it must have nothing to say.
[ ! -s "$work/validate" ] ||
    { cat "$work/validate"; fail "desktop-file-validate has hints about the desktop entry"; }
grep -q "^Icon=$app_id\$" "$desktop" || fail "the desktop entry's icon is not $app_id"
grep -q '^Exec=larkspan$' "$desktop" || fail "Exec is not the plain program name"

appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" \
    >"$work/validate" 2>&1 ||
    { cat "$work/validate"; fail "appstreamcli rejects the metainfo"; }
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
# Every screenshot it names is one of the pictures kept in docs/screenshots.
shots=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$shots" ] || fail "the metainfo names no screenshot"
for shot in $shots; do
    [ -f "$source/docs/screenshots/$shot" ] || fail "no docs/screenshots/$shot"
done

if [ "$failures" -eq 0 ]; then
    echo "PASS: the install tree holds every file, and the validators accept it"
    exit 0
fi
exit 1
