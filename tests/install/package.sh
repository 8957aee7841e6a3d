#!/usr/bin/env bash
# Makes the Debian package from the build and reads it back. Usage: package.sh BUILD_FOLDER
# Exits 77 (skipped) for a build configured for another prefix than /usr, which cpack refuses.
set -euo pipefail
build=$1
work=$(mktemp -d)
# cpack's install step records what it installed in the build folder's manifest, as cmake --install
# does: it is put back as it was at the end, so that the run leaves the build folder as it was.
manifest="$build/install_manifest.txt"
if [[ -e "$manifest" ]]; then cp -p "$manifest" "$work/manifest.saved"; fi
trap 'if [[ -e "$work/manifest.saved" ]]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
if [[ "$prefix" != /usr ]]; then
    echo "skipped: this build is configured for $prefix; the package needs a build for /usr"
    exit 77
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pelimor_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == pelimor ]] || fail "Package: $(field Package)"
[[ $(field Version) == *-1 ]] || fail "Version: $(field Version)"
[[ $(field Recommends) == "pkexec, qt6-wayland" ]] || fail "Recommends: $(field Recommends)"
[[ $(field Depends) == *libqt6widgets6* && $(field Depends) == *libc6* ]] || fail "Depends: $(field Depends)"
# Loaded on first use, so only named by hand: the crypto library, the sound library, and Qt Network
# for the update fetch module.
for package in libssl3 libcanberra0 libqt6network6; do
    [[ $(field Depends) == *"$package"* ]] || fail "Depends lacks $package: $(field Depends)"
done
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Description | wc -l) -gt 3 ]] || fail "no extended description"

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
grep -v -e '^\./usr/' -e '^\./$' "$work/files" && fail "files outside /usr"
grep -q '^\./usr/local' "$work/files" && fail "files under /usr/local"
for file in usr/bin/pelimor usr/libexec/pelimor/pelimor-hook "usr/$libdir/pelimor/pelimor-update-fetch.so" \
    usr/libexec/pelimor-helper \
    usr/libexec/pelimor-helper-register usr/share/applications/studio.marblequiver.pelimor.desktop \
    usr/share/polkit-1/actions/studio.marblequiver.pelimor.helper.policy \
    usr/share/doc/pelimor/copyright usr/share/doc/pelimor/changelog.Debian.gz; do
    grep -qxF "./$file" "$work/files" || fail "not in the package: /$file"
done

dpkg-deb -x "$deb" "$work/root"
grep -qxF "Exec=/usr/bin/pelimor" "$work/root/usr/share/applications/studio.marblequiver.pelimor.desktop" ||
    fail "desktop entry: $(grep ^Exec= "$work/root/usr/share/applications/studio.marblequiver.pelimor.desktop")"
grep -qF ">/usr/libexec/pelimor-helper-register</annotate>" \
    "$work/root/usr/share/polkit-1/actions/studio.marblequiver.pelimor.helper.policy" || fail "polkit action path"
file "$work/root/usr/bin/pelimor" | grep -q ', stripped' || fail "pelimor is not stripped"

# The update fetch module is Pelimor's own, in no folder the dynamic linker searches: nothing for
# ldconfig to do, so no maintainer script runs it.
dpkg-deb -e "$deb" "$work/control"
! grep -ls ldconfig "$work/control/postinst" "$work/control/postrm" || fail "a maintainer script runs ldconfig"
# Hardened as Debian builds programs, the two that run as root above all: position-independent, full
# RELRO with immediate binding, a stack protector and (in optimised builds) fortified libc calls.
optimised=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
sanitized=$(sed -n 's/^PELIMOR_SANITIZE:BOOL=//p' "$build/CMakeCache.txt")
for program in usr/bin/pelimor usr/libexec/pelimor/pelimor-hook usr/libexec/pelimor-helper \
    usr/libexec/pelimor-helper-register; do
    elf="$work/root/$program"
    readelf -h "$elf" | grep -q 'Type:.*DYN' || fail "$program is not position-independent"
    readelf -lW "$elf" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
    readelf -dW "$elf" | grep -Eq 'BIND_NOW|FLAGS(_1)?.*\bNOW\b' || fail "$program binds lazily"
    symbols=$(readelf -sW --dyn-syms "$elf")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
    if [[ "$optimised" =~ ^(Release|RelWithDebInfo|MinSizeRel)$ && "$sanitized" != ON ]]; then
        grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified libc function"
    fi
done
# The sanitizers' runtime, linked into each program of a sanitized build, defines every fortified
# function itself, so there the symbols tell nothing: what every file was compiled with does.
if [[ "$optimised" =~ ^(Release|RelWithDebInfo|MinSizeRel)$ && "$sanitized" == ON ]]; then
    unfortified=$(grep '"command"' "$build/compile_commands.json" | grep -v -e '-D_FORTIFY_SOURCE=2' || true)
    [[ -z "$unfortified" ]] || fail "compiled without fortification: $(head -c 300 <<<"$unfortified")"
fi

if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log"; fail "lintian reports errors"; }
    ! grep -E 'hardening-no-|ldconfig' "$work/lintian.log" || fail "lintian finds a program unhardened or ldconfig run"
fi
echo "package $(basename "$deb"): $(wc -l <"$work/files") entries"
