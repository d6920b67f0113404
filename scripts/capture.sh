#!/usr/bin/env bash
# Takes the screenshots of the documentation: the real main window, drawn
# offscreen with sample values and a sample log, as Qt draws it by default
# (docs/capture.png) and under a dark colour scheme set through qt6ct, as
# many Linux desktops set it for Qt programs (docs/capture-sombre.png).
#   scripts/capture.sh [DOSSIER_DE_CONSTRUCTION]   (default: build-capture/)
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_construction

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
dossier_de_travail
essai=$travail
capturer() {
  env LC_ALL="$langue" XDG_RUNTIME_DIR="$essai" QT_QPA_PLATFORM=offscreen "$@"
}
capturer "$dossier/capture_fenetre" "$racine/docs/capture.png"
echo "tarvel: capture écrite dans docs/capture.png"

# qt6ct's "darker" scheme, with the fonts Qt takes by default, so that the
# two pictures differ by their colours only.
mkdir -p "$essai/config/qt6ct"
cat >"$essai/config/qt6ct/qt6ct.conf" <<'FIN'
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion

[Fonts]
fixed="DejaVu Sans Mono,9,-1,5,50,0,0,0,0,0"
general="DejaVu Sans,9,-1,5,50,0,0,0,0,0"
FIN
capturer XDG_CONFIG_HOME="$essai/config" QT_QPA_PLATFORMTHEME=qt6ct \
  "$dossier/capture_fenetre" "$racine/docs/capture-sombre.png"
echo "tarvel: capture écrite dans docs/capture-sombre.png"
