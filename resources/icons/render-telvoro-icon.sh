#!/bin/sh
# Renders the application icon's PNG sizes and its .ico from telvoro.svg (needs rsvg-convert,
# Debian package librsvg2-bin, and icotool, icoutils). They are committed; run this after editing
# the SVG.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" telvoro.svg -o "telvoro-$size.png"
done
# The Windows executable's icon (src/app/telvoro.rc): the sizes Explorer and
# the taskbar ask for; the largest stays PNG-compressed.
icotool -c -o telvoro.ico telvoro-16.png telvoro-24.png telvoro-32.png telvoro-48.png telvoro-64.png -r telvoro-256.png
