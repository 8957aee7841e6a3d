#!/usr/bin/env bash
# Installs the build into a temporary prefix as a user who is not root, then runs the installed
# programs from there. Usage: prefix-install.sh BUILD_FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
home="$work/home"
mkdir -p "$prefix" "$home"

# cmake --install always records what it installed in the build folder, whatever the prefix: the
# record there is put back as it was at the end, so that the run leaves the build folder as it was.
manifest="$build/install_manifest.txt"
if [[ -e "$manifest" ]]; then cp -p "$manifest" "$work/manifest.saved"; fi
trap 'if [[ -e "$work/manifest.saved" ]]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT

# As root, the install runs as nobody, who may write only the prefix, the home folder and that record.
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$work" "$prefix" "$home"
    install -o 65534 -m 0644 /dev/null "$manifest"
fi
run() { "${as_user[@]}" env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$@"; }

fail() { echo "FAIL: $*" >&2; exit 1; }

run cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the install failed"; }

# Every installed file is under the prefix.
[[ -s "$manifest" ]] || fail "the install recorded no files"
while IFS= read -r file; do
    [[ "$file" == "$prefix/"* ]] || fail "installed outside the prefix: $file"
    [[ -e "$file" ]] || fail "recorded but missing: $file"
done <"$manifest"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for file in bin/pelimor libexec/pelimor/pelimor-hook "$libdir/pelimor/pelimor-update-fetch.so" \
    libexec/pelimor-helper libexec/pelimor-helper-register \
    share/applications/studio.marblequiver.pelimor.desktop \
    share/polkit-1/actions/studio.marblequiver.pelimor.helper.policy \
    share/icons/hicolor/512x512/apps/studio.marblequiver.pelimor.png share/doc/pelimor/copyright; do
    [[ -e "$prefix/$file" ]] || fail "not installed: $file"
done

# Paths written into installed files name the prefix the install was given.
grep -qxF "Exec=\"$prefix/bin/pelimor\"" "$prefix/share/applications/studio.marblequiver.pelimor.desktop" ||
    fail "desktop entry: $(grep ^Exec= "$prefix/share/applications/studio.marblequiver.pelimor.desktop")"
grep -qF ">$prefix/libexec/pelimor-helper-register</annotate>" \
    "$prefix/share/polkit-1/actions/studio.marblequiver.pelimor.helper.policy" || fail "polkit action names another program"

# The application loads these on first use, not at its start: none is among the libraries it needs,
# and the update fetch module, where the application looks for it, loads and has its entry point.
needed=$(readelf -d "$prefix/bin/pelimor" | awk '/\(NEEDED\)/ {print $NF}')
for library in libcrypto libssl libQt6Network libcanberra; do
    ! grep -q "\[$library\." <<<"$needed" || fail "bin/pelimor links $library"
done
# (A sanitized build's module needs the sanitizers' runtime, which only its programs bring.)
if [[ $(sed -n 's/^PELIMOR_SANITIZE:BOOL=//p' "$build/CMakeCache.txt") != ON ]]; then
    /usr/bin/python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1]).pelimor_make_feed_fetcher' \
        "$prefix/$libdir/pelimor/pelimor-update-fetch.so" || fail "the installed update fetch module does not load"
fi

# The installed programs run from there.
version=$(run "$prefix/bin/pelimor" --version) || fail "pelimor --version failed"
[[ "$version" == "pelimor "* ]] || fail "pelimor --version printed: $version"
# A port nobody holds, as the system hands one out for port 0, so that no running copy answers.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# With no application running the self-test says so and fails, as a script asking it must see.
check=$(run env PELIMOR_HOOK_PORT="$port" "$prefix/libexec/pelimor/pelimor-hook" --check) &&
    fail "pelimor-hook --check succeeded with no application running"
[[ -n "$check" ]] || fail "pelimor-hook --check printed nothing"

# Removed as the README tells: the files on the list kept after installing, then the folders left
# empty under the prefix, leaving the prefix as it was before (here: empty).
run cp "$manifest" "$prefix/share/pelimor-install-manifest.txt"
(
    cd "$prefix"
    list=$(cat share/pelimor-install-manifest.txt) && rm share/pelimor-install-manifest.txt
    xargs -d '\n' rm -f -- <<<"$list"
    xargs -d '\n' realpath -m --relative-to=. -- <<<"$list" | xargs -d '\n' dirname -- | sort -u |
        xargs -d '\n' rmdir -p --ignore-fail-on-non-empty --
) || fail "the removal failed"
left=$(find "$prefix" -mindepth 1)
[[ -z "$left" ]] || fail "left after the removal: $left"
echo "installed into $prefix: $(wc -l <"$manifest") files; $version; removed without a trace"
