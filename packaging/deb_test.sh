#!/usr/bin/env bash
# Builds the .deb from a build folder with CPack and checks it: the files it
# installs, Depends from dpkg-shlibdeps, the programs' --version, and no
# lintian error.
#
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mrx-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
[ ${#debs[@]} = 1 ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
version=$(sed -n 's/^#define MRX_VERSION "\(.*\)"$/\1/p' "$build/generated/mrx_version.h")
[ -n "$version" ] || fail "no version in $build/generated/mrx_version.h"
echo "--- $(basename "$deb")"

echo "--- files"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | sort >"$work/files"
cat "$work/files"
want=(
  /usr/bin/mrxcli /usr/bin/mrxsim /usr/libexec/mrx5/mrxsim-usb.py
  /usr/lib/udev/rules.d/70-mrx5.rules
  /usr/share/man/man1/mrxcli.1.gz /usr/share/man/man1/mrxsim.1.gz
  /usr/share/doc/mrx5-tools/copyright
  /usr/share/doc/mrx5-tools/changelog.gz
)
if [ -x "$build/bin/mrxtool" ]; then
  want+=(/usr/bin/mrxtool /usr/share/man/man1/mrxtool.1.gz
         /usr/share/applications/org.mrx5.mrxtool.desktop
         /usr/share/icons/hicolor/scalable/apps/mrxtool.svg
         /usr/share/metainfo/org.mrx5.mrxtool.metainfo.xml)
fi
for f in "${want[@]}"; do
  grep -qx "$f" "$work/files" || fail "the package does not install $f"
done
dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/bin\/./ && $1 != "-rwxr-xr-x" {bad=1} END {exit bad}' ||
  fail "a program in /usr/bin is not mode 755"

echo "--- control"
dpkg-deb -I "$deb" | tee "$work/control"
grep -q "^ Package: mrx5-tools$" "$work/control" || fail "package name"
grep -q "^ Version: $version$" "$work/control" || fail "version is not $version"
depends=$(sed -n 's/^ Depends: //p' "$work/control")
[ -n "$depends" ] || fail "no Depends"
# Each must come from the programs' real shared libraries.
for lib in libc6 libudev1; do
  case ", $depends," in *", $lib "*|*", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
if [ -x "$build/bin/mrxtool" ]; then
  for lib in libqt6widgets6 libqt6printsupport6 libqt6svg6; do
    case ", $depends," in *", $lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
  done
fi

echo "--- the unpacked programs and files"
dpkg-deb -x "$deb" "$work/root"
for p in mrxcli mrxsim mrxtool; do
  [ -e "$work/root/usr/bin/$p" ] || continue
  out=$("$work/root/usr/bin/$p" --version) || fail "$p --version failed"
  [ "$out" = "$p $version" ] || fail "$p --version said '$out'"
done
# mrxsim --usb as installed: it finds its helper in libexec, and the helper
# runs the installed mrxsim (the scan lists the converter's port).
if command -v umockdev-wrapper >/dev/null; then
  echo "--- mrxsim --usb as installed"
  out=$("$work/root/usr/bin/mrxsim" --usb 0403:6015 -- "$work/root/usr/bin/mrxcli" ports 2>"$work/usb.err") ||
    { cat "$work/usb.err" >&2; fail "the installed mrxsim --usb failed"; }
  [ "$out" = $'/dev/ttyUSB0\nselport: /dev/ttyUSB0' ] || fail "the installed mrxsim --usb gave: $out"
fi
cmp "$work/root/usr/lib/udev/rules.d/70-mrx5.rules" "$here/70-mrx5.rules" ||
  fail "the packaged rules differ from the source"
zcat "$work/root/usr/share/man/man1/mrxcli.1.gz" | grep -q '^\.BR "doctor ' ||
  fail "the manual page does not describe doctor"

echo "--- lintian"
# --allow-root: the tests may run as root; errors fail, warnings are shown.
set +e
lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
set -e
cat "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then
  fail "lintian found errors"
fi
echo PASS
