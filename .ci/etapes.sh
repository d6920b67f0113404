# CI's stages: each prints its name as it starts and its wall time as it
# ends; afficher_temps lists them all. Sourced, after scripts/commun.sh.

temps=()
etape() {
  local nom=$1 debut=$SECONDS
  shift
  printf '\n=== %s (%s) ===\n' "$nom" "$(date +%T)"
  "$@"
  temps+=("$(printf '%-64s %s' "$nom" "$(duree $((SECONDS - debut)))")")
}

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
