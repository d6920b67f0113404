#!/usr/bin/env bash
# Qt (qtbase only), OpenSSL, GNU libintl and libpq for x86_64-w64-mingw32,
# from Debian's source packages with Debian's patches applied, each built
# once per machine into the cache (scripts/windows/sources.sh fetches them).
#
#   scripts/windows/bibliotheques.sh [openssl|libintl|libpq|qt...]
#   scripts/windows/bibliotheques.sh --cles     each part's cache entry, and
#                                               whether it is there; nothing
#                                               built
#
# How each part is built: its recipe, scripts/windows/recettes/PARTIE.sh; what names its cache
# entry: prefixes_bibliotheques (scripts/windows/commun.sh).
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options

prefixes_bibliotheques
if [[ ${1:-} == --cles ]]; then
  for partie in "${parties_windows[@]}"; do
    printf '%s\t%s\t%s\n' "$partie" "${!partie##*/}" "$([[ -d ${!partie} ]] && echo "en cache" || echo "à construire")"
  done
  exit 0
fi
# The parts named (all by default), the short builds first: a fault in one
# shows in minutes, not after Qt.
parties=" ${*:-${parties_windows[*]}} "
for partie in "${parties_windows[@]}"; do
  if [[ $parties == *" $partie "* && ! -d ${!partie} ]]; then
    "construire_$partie"
  fi
done
