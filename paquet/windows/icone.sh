#!/usr/bin/env bash
# The program's icon for Windows, from its SVG: one PNG per size, put
# together as an ICO (a directory of entries, each PNG stored whole, which
# Windows reads since Vista).
#   icone.sh ICONE.svg SORTIE.ico
set -euo pipefail
svg=$1
sortie=$2
tailles=(16 24 32 48 64 256)
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT

# Little-endian integers of 2 and 4 bytes.
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16 & 65535)); }

for t in "${tailles[@]}"; do
  rsvg-convert -w "$t" -h "$t" -f png -o "$travail/$t.png" "$svg"
done
{
  u16 0                      # reserved
  u16 1                      # an icon, not a cursor
  u16 ${#tailles[@]}
  decalage=$((6 + 16 * ${#tailles[@]}))
  for t in "${tailles[@]}"; do
    n=$(stat -c %s "$travail/$t.png")
    printf "\\x$(printf %02x $((t & 255)))\\x$(printf %02x $((t & 255)))"  # 256 is written 0
    printf '\x00\x00'        # no palette, reserved
    u16 1                    # planes
    u16 32                   # bits per pixel
    u32 "$n"
    u32 "$decalage"
    decalage=$((decalage + n))
  done
  for t in "${tailles[@]}"; do cat "$travail/$t.png"; done
} >"$sortie.tmp"
mv "$sortie.tmp" "$sortie"
