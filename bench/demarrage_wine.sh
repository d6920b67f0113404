#!/usr/bin/env bash
# Start-up under Wine: the program's own start (demarrage_tarvel.exe, which
# closes itself once painted) against a bare Qt window built the same way
# (fenetre_nue.exe), from process start to exit, on Qt's native "windows"
# platform. Pairs in random order, medians compared; fails above 1.2.
# Run by `scripts/windows.sh --bench [PAIRES]` (scripts/windows/bench.sh), which sets Wine up and gives
# it a virtual X display.
#   demarrage_wine.sh DOSSIER [PAIRES]
set -euo pipefail
source "$(dirname "$0")/../scripts/windows/commun.sh"
dossier=$1
paires=${2:-20}
limite=1.2

duree_ms() {
  local debut
  debut=$(date +%s%N)
  env -u WINEQT_QPA_PLATFORM wine "$dossier/$1.exe" >/dev/null 2>&1
  echo $(( ($(date +%s%N) - debut) / 1000000 ))
}

mediane() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# One server for the whole run, so that neither side pays for its start.
wineserver -p 2>/dev/null || true  # already running: as good
a_la_sortie arreter_wine
for _ in 1 2; do duree_ms demarrage_tarvel >/dev/null; duree_ms fenetre_nue >/dev/null; done

tarvel=() nue=()
for ((i = 0; i < paires; i++)); do
  if (( RANDOM % 2 )); then
    tarvel+=("$(duree_ms demarrage_tarvel)"); nue+=("$(duree_ms fenetre_nue)")
  else
    nue+=("$(duree_ms fenetre_nue)"); tarvel+=("$(duree_ms demarrage_tarvel)")
  fi
done

m_tarvel=$(mediane "${tarvel[@]}")
m_nue=$(mediane "${nue[@]}")
rapport=$(awk -v a="$m_tarvel" -v b="$m_nue" 'BEGIN { printf "%.3f", a / b }')
echo "démarrage sous Wine, $paires paires : tarvel $m_tarvel ms, fenêtre nue $m_nue ms (médianes), rapport $rapport (limite $limite)"
echo "  tarvel : ${tarvel[*]}"
echo "  nue    : ${nue[*]}"
awk -v r="$rapport" -v l="$limite" 'BEGIN { exit !(r <= l) }'
