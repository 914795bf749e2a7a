#!/bin/sh
# Renders the application icon's PNG sizes from telvoro.svg (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are committed; run this after editing
# the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" telvoro.svg -o "telvoro-$size.png"
done
