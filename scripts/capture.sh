#!/usr/bin/env bash
# Takes the screenshot of the documentation, docs/capture.png: the real main
# window, drawn offscreen with sample values and a sample log.
#   scripts/capture.sh [DOSSIER_DE_CONSTRUCTION]   (default: build-capture/)
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_paquets "${paquets_construction[@]}" locales

dossier=${1:-$racine/build-capture}
if [[ ! -f $dossier/CMakeCache.txt ]]; then
  cmake -S "$racine" -B "$dossier" -DTARVEL_TESTS=OFF -DTARVEL_BENCH=OFF >/dev/null
fi
cmake --build "$dossier" --target capture_fenetre -j "$(nproc)"

# The log's stamps follow the locale: a French one suits the French window.
langue=C.UTF-8
if locale -a | grep -qx 'fr_FR.utf8'; then
  langue=fr_FR.UTF-8
elif en_root localedef -i fr_FR -f UTF-8 fr_FR.UTF-8 2>/dev/null; then
  langue=fr_FR.UTF-8
fi

mkdir -p "$racine/docs"
essai=$(mktemp -d)
trap 'rm -rf "$essai"' EXIT
LC_ALL=$langue XDG_RUNTIME_DIR=$essai QT_QPA_PLATFORM=offscreen \
  "$dossier/capture_fenetre" "$racine/docs/capture.png"
echo "tarvel: capture écrite dans docs/capture.png"
