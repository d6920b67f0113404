#!/usr/bin/env bash
# CI on a lock that it must refuse: .ci/run itself, this stage left out,
# with TARVEL_VERROU naming a copy of the lock broken as each case of the
# table says. Each run must fail in its first stage, within two minutes,
# naming the newest version served and the command that updates the lock,
# and never reach "all gates passed". What the runs fill is theirs: the
# Windows cache (its sources, its copy of the registry's indices) lies in a
# folder of this script, removed with it; their stages never reach the
# build folders, and a run that would is ended at the limit.
#   .ci/verrou-casse.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/commun.sh

limite=120
# NOM|PARTIE|CAS (.ci/verrou-casse.py)|what the lock then pins
cas=(
  "version remplacée, encore listée|openssl|remplacee|openssl à la version qu'une version de sécurité remplace"
  "version que rien ne sert|openssl|absente|openssl à une version qu'aucune suite ne sert"
)

# .ci/verrou-casse.py reads the registry through scripts/verrou.py.
installer_paquets "${paquets_verrou[@]}"
dossier_de_travail

# The registry's indices as CI keeps them, copied: apt updates them in a few
# seconds rather than fetching them whole, and CI's own stay as they are.
cache_imbrique=$travail/cache-windows
mkdir -p "$cache_imbrique"
if [[ -d $cache_windows/apt ]]; then
  cp -a -- "$cache_windows/apt" "$cache_imbrique/apt"
fi

# fautes_de_la_course CODE JOURNAL PLUS_RECENTE: the faults of a nested run
# by its status and its output, one a line; nothing when it stopped as it
# must.
fautes_de_la_course() {
  local code=$1 journal=$2 plus_recente=$3 etapes
  ((code != 0)) || echo "elle a réussi"
  ((code != 124 && code != 137)) || echo "elle ne s'est pas arrêtée en $(duree "$limite")"
  etapes=$(grep -cE '^=== .* \([0-9]{2}:[0-9]{2}:[0-9]{2}\) ===$' "$journal" || true)
  ((etapes == 1)) || echo "elle a commencé $etapes étapes, non la seule première"
  grep -qE '\(échec, code [0-9]+\)$' "$journal" || echo "sa liste des étapes ne dit aucun échec"
  ! grep -q '^=== all gates passed' "$journal" || echo "elle a écrit « all gates passed »"
  grep -qF -- "$plus_recente" "$journal" || echo "elle ne nomme pas la version la plus récente servie, $plus_recente"
  grep -qF 'scripts/verrou.py mettre-a-jour' "$journal" || echo "elle ne nomme pas la commande de mise à jour"
}

# essayer NOM PARTIE CAS DESCRIPTION: whether CI on that broken lock stops
# as it must; what it printed follows when it does not.
essayer() {
  local nom=$1 partie=$2 genre=$3 description=$4
  local verrou_casse=$travail/$genre.deb822 journal=$travail/$genre.log plus_recente code=0 debut=$SECONDS fautes=()
  plus_recente=$(/usr/bin/python3 .ci/verrou-casse.py --etat "$cache_imbrique/apt" "$partie" "$genre" "$verrou_casse") ||
    { echo "verrou-cassé: « $nom » : le verrou cassé ne se fait pas" >&2; return 1; }
  [[ -n $plus_recente ]] || { echo "verrou-cassé: « $nom » : aucune version servie lue" >&2; return 1; }
  echo "verrou-cassé: $nom : $description ; le plus récent servi : $plus_recente"
  TARVEL_CI_IMBRIQUEE=1 TARVEL_VERROU=$verrou_casse TARVEL_CACHE_WINDOWS=$cache_imbrique \
    timeout --kill-after=10 "$limite" bash .ci/run </dev/null >"$journal" 2>&1 || code=$?
  mapfile -t fautes < <(fautes_de_la_course "$code" "$journal" "$plus_recente")
  if ((${#fautes[@]} > 0)); then
    echo "verrou-cassé: « $nom » : la CI sur ce verrou ne s'arrête pas comme elle doit :" >&2
    printf '  %s\n' "${fautes[@]}" >&2
    echo "--- ce qu'elle a écrit :" >&2
    cat "$journal" >&2
    return 1
  fi
  echo "verrou-cassé: $nom : la CI s'arrête à sa première étape, code $code, en $(duree $((SECONDS - debut)))"
}

echec=0
for ligne in "${cas[@]}"; do
  IFS='|' read -r nom partie genre description <<<"$ligne"
  essayer "$nom" "$partie" "$genre" "$description" || echec=1
done
exit "$echec"
