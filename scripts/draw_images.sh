#!/usr/bin/env bash
# Draws the programs' icons and window images with ImageMagick and writes
# them into the source tree (desktop/res, updating/res), where the resource
# scripts take them. Run it again after changing a drawing and commit the
# results; the build itself does not need ImageMagick.
#
#   desktop/res/pellmark.ico   Pellmark.exe: program, windows and tray
#   desktop/res/login.bmp      login window (48 x 48)
#   desktop/res/setup.bmp      setup window (40 x 40)
#   desktop/res/about.bmp      about window (100 x 130)
#   updating/res/ldupgrade.ico LDUpgrade.exe
#
# The bitmaps are 32-bit with their colours premultiplied by alpha, as the
# window layer's AlphaBlend expects, so that their rounded corners show the
# window's colour under every skin.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v convert >/dev/null || { echo "draw_images: ImageMagick's convert is needed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

blue="gradient:#3A8DF5-#0C4BAE"
teal="gradient:#2FB7A0-#0B6E8C"

# Rounded tile of w x h with a vertical gradient ($4), corner radius $5.
tile() {
  local out=$1 w=$2 h=$3 grad=$4 r=$5
  convert -size "${w}x${h}" "$grad" \
    \( -size "${w}x${h}" xc:black -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $r,$r" \) \
    -alpha off -compose CopyOpacity -composite "$out"
}

# The headset in white on a clear 256 x 256 square: headband, ear cups,
# microphone boom. $2/$3: stroke widths of the band and the boom (bolder
# for small sizes).
headset_glyph() {
  local out=$1 band=$2 boom=$3
  convert -size 256x256 xc:none \
    -fill none -stroke white -strokewidth "$band" -draw "arc 58,50 198,198 180,360" \
    -stroke none -fill white -draw "roundrectangle 34,110 90,190 18,18" -draw "roundrectangle 166,110 222,190 18,18" \
    -fill none -stroke white -strokewidth "$boom" -draw "path 'M 60,186 Q 64,220 116,220'" \
    -stroke none -fill white -draw "roundrectangle 106,204 156,236 14,14" "$out"
}

# The headset on the blue tile.
headset() {
  local out=$1 band=$2 boom=$3
  tile "$tmp/tile.png" 256 256 "$blue" 48
  headset_glyph "$tmp/glyph.png" "$band" "$boom"
  convert "$tmp/tile.png" "$tmp/glyph.png" -compose Over -composite "$out"
}

# The updater: an arrow down into a tray.
updater() {
  local out=$1 stroke=$2
  tile "$tmp/tile.png" 256 256 "$teal" 48
  convert "$tmp/tile.png" \
    -stroke none -fill white -draw "polygon 104,40 152,40 152,122 192,122 128,186 64,122 104,122" \
    -fill none -stroke white -strokewidth "$stroke" -draw "polyline 46,150 46,212 210,212 210,150" "$out"
}

# A gear: teeth around a ring, on the blue tile.
gear() {
  local out=$1
  local teeth=""
  for a in 0 45 90 135; do teeth+=" -draw \"translate 128,128 rotate $a rectangle -22,-104 22,104\""; done
  tile "$tmp/tile.png" 256 256 "$blue" 56
  eval convert "$tmp/tile.png" -stroke none -fill white $teeth \
    -draw "'circle 128,128 128,44'" -fill "'#1F64C8'" -draw "'circle 128,128 128,96'" "$out"
}

# The about window's tall panel: the headset above two signal arcs and a
# dot. The arcs are rings cut to a wedge opening upwards.
about() {
  local out=$1
  tile "$tmp/panel.png" 200 260 "$blue" 24
  headset_glyph "$tmp/glyph.png" 22 14
  convert -size 200x260 xc:none -fill none -stroke white -strokewidth 8 \
    -draw "circle 100,244 100,184" -draw "circle 100,244 100,208" \
    \( -size 200x260 xc:none -fill white -draw "polygon 100,244 -100,171 -100,0 300,0 300,171" \) \
    -compose DstIn -composite "$tmp/arcs.png"
  convert "$tmp/panel.png" \( "$tmp/glyph.png" -resize 150x150 \) -geometry +25+12 -compose Over -composite \
    "$tmp/arcs.png" -compose Over -composite \
    -stroke none -fill white -draw "circle 100,242 100,233" "$out"
}

# 32-bit BMP (BITMAPINFOHEADER, bottom-up, BGRA premultiplied).
bmp() {
  local png=$1 out=$2 w h
  w=$(identify -format %w "$png")
  h=$(identify -format %h "$png")
  convert "$png" -depth 8 rgba:"$tmp/raw"
  python3 - "$tmp/raw" "$w" "$h" "$out" <<'PY'
import struct, sys
raw, w, h, out = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rows = []
for y in range(h):
    row = bytearray()
    for x in range(w):
        r, g, b, a = raw[(y * w + x) * 4:(y * w + x) * 4 + 4]
        row += bytes((b * a // 255, g * a // 255, r * a // 255, a))
    rows.append(bytes(row))
pixels = b''.join(reversed(rows))
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
open(out, 'wb').write(head + info + pixels)
PY
}

# Icons: 256 as drawn, 48 and 32 from it, 24 and 16 from the bolder drawing.
icon() {
  local normal=$1 bold=$2 out=$3
  convert "$normal" -resize 48x48 "$tmp/i48.png"
  convert "$normal" -resize 32x32 "$tmp/i32.png"
  convert "$bold" -resize 24x24 "$tmp/i24.png"
  convert "$bold" -resize 16x16 "$tmp/i16.png"
  convert "$normal" "$tmp/i48.png" "$tmp/i32.png" "$tmp/i24.png" "$tmp/i16.png" -depth 8 "$out"
}

headset "$tmp/headset.png" 20 12
headset "$tmp/headset_bold.png" 34 22
icon "$tmp/headset.png" "$tmp/headset_bold.png" desktop/res/pellmark.ico

updater "$tmp/updater.png" 20
updater "$tmp/updater_bold.png" 30
icon "$tmp/updater.png" "$tmp/updater_bold.png" updating/res/ldupgrade.ico

convert "$tmp/headset.png" -resize 48x48 "$tmp/login.png"
bmp "$tmp/login.png" desktop/res/login.bmp
gear "$tmp/gear.png"
convert "$tmp/gear.png" -resize 40x40 "$tmp/setup.png"
bmp "$tmp/setup.png" desktop/res/setup.bmp
about "$tmp/about.png"
convert "$tmp/about.png" -resize 100x130 "$tmp/about100.png"
bmp "$tmp/about100.png" desktop/res/about.bmp
echo "draw_images: ok"
