#!/bin/sh
# Draws the application icon (a cairn of stones under a view frame) with
# ImageMagick: data/veduta-viewer.png, 256 x 256.
set -e
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#2b5d8a' -draw 'roundrectangle 8,8 247,247 36,36' \
  -fill '#4f8fc0' -draw 'roundrectangle 20,20 235,150 26,26' \
  -fill '#e9e2cf' -stroke '#5a5245' -strokewidth 4 \
  -draw 'ellipse 128,206 84,26 0,360' \
  -draw 'ellipse 128,160 64,24 0,360' \
  -draw 'ellipse 128,118 46,20 0,360' \
  -draw 'ellipse 128,82 30,16 0,360' \
  -draw 'ellipse 128,54 16,11 0,360' \
  -stroke '#ffffff' -strokewidth 6 -fill none \
  -draw 'polyline 36,60 36,36 60,36' -draw 'polyline 196,36 220,36 220,60' \
  -depth 8 veduta-viewer.png
