#!/bin/sh
# Writes an X cursor file holding one fully transparent 1x1 image (nominal size 24):
# the kiosk compositor's pointer, so that no arrow shows on the signage screen.
#   invisible_cursor.sh OUTPUT
# Layout, little-endian 32-bit words: file header ("Xcur", header size 16, version 1.0,
# one table entry), the table entry (image type, size 24, position 28), the image
# (chunk header 36, image type, size 24, version 1, width 1, height 1, hot spot 0 0,
# delay 0) and its one ARGB pixel, 0.
set -e
printf 'Xcur\020\0\0\0\0\0\001\0\001\0\0\0' > "$1"
printf '\002\0\375\377\030\0\0\0\034\0\0\0' >> "$1"
printf '\044\0\0\0\002\0\375\377\030\0\0\0\001\0\0\0\001\0\0\0\001\0\0\0' >> "$1"
printf '\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >> "$1"
