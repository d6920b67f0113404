#!/usr/bin/env bash
# Start-up under Wine: the program's own start against a bare window built the
# same way (bench/demarrage_wine.sh).
#   scripts/windows/bench.sh [PAIRES]
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options

preparer_wine
etape "démarrage sous Wine"
ecran_virtuel bash "$racine/bench/demarrage_wine.sh" "$construction/bench" "${1:-20}"
