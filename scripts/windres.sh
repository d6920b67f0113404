#!/usr/bin/env bash
# Compiles the Windows resources (icon, manifest, version information) with
# the MinGW resource compiler, so that a fault in them shows without a
# Windows build.
#   scripts/windres.sh [DOSSIER]   output in DOSSIER (default: a temporary folder)
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_paquets "${paquets_ressources_windows[@]}"

if [[ -n ${1:-} ]]; then
  mkdir -p "$1"
  sortie=$(cd "$1" && pwd)
else
  dossier_de_travail
  sortie=$travail
fi
objet=$sortie/tarvel.res.o

# The .rc names its files relative to its own folder, as the Windows build does.
cd "$racine/resources"
x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-DRC_INVOKED \
  --input-format=rc --output-format=coff -o "$objet" tarvel.rc

# Read the object back: the icon, the manifest and the French version block
# must all be in it.
relu=$(x86_64-w64-mingw32-windres --input-format=coff --output-format=rc -i "$objet")
manque=0
for attendu in '"MAINICON"' '1 24 /\* RT_MANIFEST \*/' 'BLOCK "040C04E4"' \
               'VALUE "Translation", 0x40c, 1252' \
               "VALUE \"FileDescription\", \"Utilitaire de test d'une connexion PostgreSQL\""; do
  if ! grep -q -- "$attendu" <<<"$relu"; then
    echo "tarvel: absent des ressources compilées : $attendu" >&2
    manque=1
  fi
done
[[ $manque -eq 0 ]] || exit 1
echo "tarvel: ressources Windows compilées et relues ($objet)"
