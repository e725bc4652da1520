#!/usr/bin/env bash
# Renders the interface icons (Lucide, ISC licence) to img/ui/<name>.png:
# "<name>-small.png" at 16 px for buttons, "<name>.png" at 24 px for the
# sidebar and headers, stroked in the theme's text colour (36, 48, 64).
# Needs npm and rsvg-convert (librsvg2-bin). Run from anywhere:
#   tools/render-icons.sh            # the pinned version below
#   LUCIDE_VERSION=x.y.z tools/render-icons.sh
set -euo pipefail

LUCIDE_VERSION="${LUCIDE_VERSION:-1.87.0}"
COLOUR="#243040"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/img/ui"

# Every name the program asks for: button icons chosen by component name,
# the sidebar commands, the dashboard's edit button and page arrows.
ICONS=(
  x plus eraser trash-2 save refresh-cw download circle-help type palette
  arrow-up arrow-down pencil folder-open key-round cable check
  gauge square-function list-ordered panels-top-left flask-conical history
  mail cpu settings-2 info bug log-out house panel-left-close
  ellipsis chevron-left chevron-right
)

command -v npm >/dev/null || { echo "npm is needed" >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is needed (librsvg2-bin)" >&2; exit 1; }

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
( cd "$TMP" && npm init -y >/dev/null && \
  npm install --no-audit --no-fund --ignore-scripts "lucide-static@$LUCIDE_VERSION" >/dev/null )
SRC="$TMP/node_modules/lucide-static"
SVG="$SRC/icons"

mkdir -p "$OUT"
missing=0
for name in "${ICONS[@]}"; do
  file="$SVG/$name.svg"
  if [[ ! -f "$file" ]]; then
    echo "missing in lucide-static $LUCIDE_VERSION: $name" >&2
    missing=1
    continue
  fi
  sed "s/currentColor/$COLOUR/g" "$file" > "$TMP/$name.svg"
  rsvg-convert -w 16 -h 16 -o "$OUT/$name-small.png" "$TMP/$name.svg"
  rsvg-convert -w 24 -h 24 -o "$OUT/$name.png" "$TMP/$name.svg"
done

{
  echo "Icons in this folder are rendered from Lucide (lucide-static $LUCIDE_VERSION),"
  echo "https://lucide.dev, recoloured; used under the licence below."
  echo
  cat "$SRC/LICENSE"
} > "$OUT/LICENSE-lucide.txt"

exit $missing
