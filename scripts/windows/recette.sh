#!/usr/bin/env bash
# A field of a Windows part's recipe (scripts/windows/recettes/PARTIE.sh),
# one value a line, for the readers that are not bash: scripts/sbom/sbom.py
# and cmake/Windows.cmake.
#
#   scripts/windows/recette.sh PARTIE CHAMP     CHAMP_PARTIE's values, e.g.
#                                               "recette.sh qt installes"
#   scripts/windows/recette.sh --parties        the parts, in the order they
#                                               build
set -euo pipefail
source "$(dirname "$0")/recettes.sh"

if [[ $# -eq 1 && $1 == --parties ]]; then
  printf '%s\n' "${parties_windows[@]}"
  exit 0
fi
[[ $# -eq 2 ]] || { echo "usage: $0 PARTIE CHAMP | --parties" >&2; exit 2; }
[[ " ${parties_windows[*]} " == *" $1 "* ]] || { echo "recette : aucune partie ne s'appelle $1" >&2; exit 2; }
# shellcheck source=/dev/null # one of recettes/, named above
source "$(dirname "$0")/recettes/$1.sh"
declare -p "$2_$1" >/dev/null 2>&1 || { echo "recette : la recette de $1 ne définit pas $2_$1" >&2; exit 2; }
champ="$2_$1[@]"
valeurs=("${!champ}")
[[ ${#valeurs[@]} -eq 0 ]] || printf '%s\n' "${valeurs[@]}"
