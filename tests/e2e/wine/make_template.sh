#!/usr/bin/env bash
# Boots the wine prefixes the wine tests copy (64-bit and 32-bit, into
# DIR/win64 and DIR/win32): the ctest fixture wine_prefix.
#
#   make_template.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
[ $# = 1 ] || { echo "usage: make_template.sh DIR" >&2; exit 2; }
wine_make_template "$1"
echo "wine prefixes booted in $1"
