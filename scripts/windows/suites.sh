#!/usr/bin/env bash
# The suites under Wine, as a French user (the connection suites against a
# throwaway PostgreSQL on 127.0.0.1, the program started from the unpacked
# zip), the zip unpacked at the root of a drive where another user planted
# Qt's files, then the installer: installed, upgraded, repaired and removed.
#   scripts/windows/suites.sh [ctest options...]
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options

preparer_wine

etape "suites sous Wine"
ecran_virtuel ctest --test-dir "$construction" --output-on-failure "$@"

etape "le zip déballé à la racine d'un lecteur, sous Wine"
ecran_virtuel bash "$racine/scripts/windows/essai-racine.sh" "$(paquet_deballe)"

etape "installeur sous Wine"
ecran_virtuel bash "$racine/scripts/windows/essai-installeur.sh" \
  "$(ls "$sortie"/tarvel-*-win64.msi)" "$construction"
