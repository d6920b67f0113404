#!/usr/bin/env bash
# Redraws the committed icon files from tarvel.svg: the PNG sizes that the
# window and the Linux desktop use, and ../tarvel.ico for the Windows
# executable. The build itself never runs this: rerun it after editing the
# drawing and commit what it writes.
#   resources/icones/generer.sh
set -euo pipefail
source "$(dirname "$0")/../../scripts/commun.sh"

installer_paquets "${paquets_icones[@]}"

cd "$racine/resources/icones"
for taille in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$taille" -h "$taille" tarvel.svg -o "tarvel-$taille.png"
done
# Windows wants the 256 size stored as PNG, the small ones as bitmaps.
icotool -c -o ../tarvel.ico tarvel-16.png tarvel-32.png tarvel-48.png -r tarvel-256.png
