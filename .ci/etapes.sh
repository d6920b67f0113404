# CI's stages: each prints its name as it starts and its wall time as it
# ends; afficher_temps lists them all. Sourced, after scripts/commun.sh.
# shellcheck shell=bash

# etape_chronometree NOM COMMANDE...: COMMANDE run as the stage NOM, timed.
# A stage that fails is listed too, with its status: the list then says
# where the run stopped and after how long. Each stage is a script or a
# function that returns its own status.
temps=()
etape_chronometree() {
  local nom=$1 debut=$SECONDS code=0
  shift
  printf '\n=== %s (%s) ===\n' "$nom" "$(date +%T)"
  "$@" || code=$?
  local ligne
  ligne=$(printf '%-64s %s' "$nom" "$(duree $((SECONDS - debut)))")
  ((code == 0)) || ligne+=" (échec, code $code)"
  temps+=("$ligne")
  return "$code"
}

# afficher_temps [TITRE]: the list, under TITRE (.ci/debian's release).
# shellcheck disable=SC2120 # .ci/debian passes TITRE, .ci/run does not
afficher_temps() {
  printf '\n=== temps de chaque étape%s ===\n' "${1:+ ($1)}"
  printf '%s\n' "${temps[@]}"
  printf '%-64s %s\n' "total" "$(duree "$SECONDS")"
}

# dossier_essais: the suites' temporary folder, whose name holds a blank and
# an accent; the throwaway server's account (postgres) must reach its
# cluster in there.
dossier_essais() {
  local dossier
  dossier=$(mktemp -d "/tmp/tarvel essai é.XXXXXX")
  chmod 755 "$dossier"
  echo "$dossier"
}

# temporaire_des_essais: sets temporaire to such a folder, removed when the
# script exits.
temporaire_des_essais() {
  temporaire=$(dossier_essais)
  a_la_sortie retirer_temporaire
}
retirer_temporaire() { rm -rf -- "$temporaire"; }
