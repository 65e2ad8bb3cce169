#!/bin/sh
# The Debian package, made by cpack from the built tree: its files and control
# fields, and its executable unpacked with dpkg-deb -x, which must print its version
# without a display and, started on a private X display with a German interface,
# find its language files through ../share/larkspan/ (the update check's notice,
# served by the stand-in, comes up under the German caption "WICHTIG").
# Usage: deb_package.sh <build folder> <expected-files list> <version> <maintainer>
#                       <expected version line>
set -u
build="$1"
expected="$2"
version="$3"
maintainer="$4"
version_line="$5"
work=$(mktemp -d /tmp/larkspan-deb.XXXXXX)
client_pid=
standin_pid=
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Made from the tree that is already built: no build step runs here.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/out/larkspan_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb"; exit 1; }

# Contents: exactly the install layout under /usr, owned by root.
dpkg-deb -c "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/found"
LC_ALL=C sort "$expected" >"$work/expected"
diff "$work/expected" "$work/found" >"$work/diff" ||
    { cat "$work/diff"; fail "the package's files differ from the list (< missing, > unexpected)"; }
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/larkspan$' "$work/contents" ||
    fail "usr/bin/larkspan is not an executable owned by root: $(grep bin/larkspan "$work/contents")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = larkspan ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
field Description | head -n 1 | grep -q 'Replicate prediction service' ||
    fail "Description starts '$(field Description | head -n 1)'"
[ "$(field Description | wc -l)" -gt 1 ] || fail "Description has no long text"
depends=$(field Depends)
# The pieces loaded at run time, then libraries that dpkg-shlibdeps finds linked.
for package in gstreamer1.0-plugins-good qt6-image-formats-plugins libqt6sql6-sqlite libsecret-1-0 \
    libc6 libqt6core6 libqt6widgets6 libqt6multimedia6 libqt6keychain1 libcurl4; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" ||
        fail "Depends lacks $package: $depends"
done

# The unpacked executable.
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/larkspan"
line=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>&1)
[ "$line" = "$version_line" ] || fail "--version printed '$line', not '$version_line'"

"$build/bin/larkspan-standin" --any-token --scheme https --cert-dir "$build/testcerts" \
    --update-notice "Hinweis aus dem Test" >"$work/standin.out" 2>&1 &
standin_pid=$!
base=
for _ in $(seq 100); do
    base=$(head -n 1 "$work/standin.out" 2>/dev/null)
    case "$base" in https://*) break ;; esac
    sleep 0.1
done
case "$base" in
    https://*) ;;
    *) cat "$work/standin.out"; echo "FAIL: the stand-in did not start"; exit 1 ;;
esac

mkdir "$work/data"
LANG=de_DE.UTF-8 LANGUAGE=de LARKSPAN_MAKER_HOST="${base#https://}" \
    LARKSPAN_CA_FILE="$build/testcerts/ca.pem" LARKSPAN_DATA_DIR="$work/data" \
    NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 \
    env -u LC_ALL -u LC_MESSAGES "$program" >"$work/client.log" 2>&1 &
client_pid=$!
notice=
for _ in $(seq 300); do
    notice=$(xdotool search --name '^WICHTIG' 2>/dev/null | head -n 1)
    [ -n "$notice" ] && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$notice" ]; then
    echo "windows now:"
    xdotool search --name . getwindowname %@ 2>/dev/null
    cat "$work/client.log"
    fail "no notice captioned WICHTIG: the German language file was not found"
fi

# The window's class is what the desktop entry names, so that docks match them.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$work/root/usr/share/applications/"*.desktop)
main_window=$(xdotool search --name '^ZORVANE - Larkspan' 2>/dev/null | head -n 1)
# WM_CLASS(STRING) = "larkspan", "Larkspan": the instance, then the class.
class=$(xprop -id "$main_window" WM_CLASS 2>/dev/null | sed -n 's/.*", "\(.*\)"$/\1/p')
[ -n "$wm_class" ] && [ "$class" = "$wm_class" ] ||
    fail "the main window's class is '$class', the desktop entry's StartupWMClass '$wm_class'"

if [ "$failures" -eq 0 ]; then
    echo "PASS: the package's files, fields, version and German interface are right"
    exit 0
fi
exit 1
