#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass their validators, and
# they name the program, the icon and each other as installed.
#
#   metadata_test.sh DESKTOP_FILE METAINFO_FILE
set -euo pipefail
desktop=$1
metainfo=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused $metainfo"

grep -qx 'Exec=mrxtool' "$desktop" || fail "the desktop entry does not start mrxtool"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$here/$icon.svg" ] || fail "the desktop entry's icon $icon has no $icon.svg"
/usr/bin/python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); assert d.documentElement.tagName == "svg"' \
  "$here/$icon.svg" || fail "$icon.svg is not an SVG document"
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
  fail "the metadata does not launch $(basename "$desktop")"
grep -q '@PROJECT_VERSION@' "$metainfo" && fail "the metadata's version was not filled in"
echo PASS
