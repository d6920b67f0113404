#!/usr/bin/env bash
# The tree's shell and Python files checked. shellcheck reads every shell
# file (each *.sh, and each file whose first line is a bash or sh shebang),
# follows what it sources (--external-sources) and checks each sourced file
# as its sourcers use it (--check-sourced): any warning or error fails.
# pyflakes reads every Python file (*.py, or a python shebang). Files are
# those git knows or would add (ignored ones aside), node_modules left out:
# npm's, not the project's.
#   scripts/lint.sh
# A check that cannot fail shows nothing: each forgery of a small fixture
# (lint_forgeries) must be refused first, and the clean fixture pass.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_paquets "${paquets_lint[@]}"

# fichiers_du_depot DOSSIER: the files of DOSSIER's work tree that git knows
# or would add, one a line, node_modules left out.
fichiers_du_depot() {
  git -C "$1" -c safe.directory="$1" ls-files --cached --others --exclude-standard |
    grep -v '\(^\|/\)node_modules/' || true
}

# premiere_ligne_est DOSSIER FICHIER MOTIF: whether FICHIER's first line
# matches the extended MOTIF.
premiere_ligne_est() {
  local ligne
  IFS= read -r ligne <"$1/$2" 2>/dev/null || [[ -n ${ligne:-} ]] || return 1
  [[ $ligne =~ $3 ]]
}

# fichiers_de DOSSIER shell|python: the files of that language, one a line.
fichiers_de() {
  local fichier extension shebang
  case $2 in
    shell) extension=sh shebang='^#!.*[/ ](ba)?sh([[:space:]]|$)' ;;
    python) extension=py shebang='^#!.*[/ ]python3?([[:space:]]|$)' ;;
  esac
  while IFS= read -r fichier; do
    [[ -f $1/$fichier ]] || continue
    if [[ $fichier == *.$extension ]] || premiere_ligne_est "$1" "$fichier" "$shebang"; then
      printf '%s\n' "$fichier"
    fi
  done < <(fichiers_du_depot "$1")
}

# verifier_dossier DOSSIER: both checks on DOSSIER's files, run from its
# root, where its .shellcheckrc and the sources' paths are read. Each
# finding printed; the status fails when either check finds anything.
verifier_dossier() {
  local shell=() python=() code=0
  liste_de_fichiers shell "$1" shell || return 1
  liste_de_fichiers python "$1" python || return 1
  if [[ ${#shell[@]} -gt 0 ]]; then
    (cd "$1" && shellcheck --external-sources --check-sourced -S warning -f gcc -- "${shell[@]}") || code=1
  fi
  if [[ ${#python[@]} -gt 0 ]]; then
    (cd "$1" && pyflakes3 "${python[@]}") || code=1
  fi
  return "$code"
}

# liste_de_fichiers NOM DOSSIER LANGUE: the array NOM set to those files.
liste_de_fichiers() {
  local -n liste=$1
  local sortie
  sortie=$(fichiers_de "$2" "$3") || return 1
  liste=()
  # shellcheck disable=SC2034 # the caller's array, through the name it gave
  [[ -z $sortie ]] || mapfile -t liste <<<"$sortie"
}

# The fixture: a script that sources a library by its own folder, as the
# tree's scripts do, a Python module, and a bad file under node_modules,
# which no check reads. Each forgery below adds one fault to it.
faire_fixture() {
  mkdir -p "$1/scripts" "$1/outils/node_modules/paquet"
  git -C "$1" init -q
  cp "$racine/.shellcheckrc" "$1/"
  cat >"$1/scripts/bibliotheque.sh" <<'SH'
# shellcheck shell=bash
# shellcheck disable=SC2034 # read by the scripts that source it
salutation=bonjour
reponse=oui
SH
  cat >"$1/scripts/outil.sh" <<'SH'
#!/usr/bin/env bash
source "$(dirname "$0")/bibliotheque.sh"
echo "$salutation"
SH
  printf 'import sys\n\nprint(sys.argv)\n' >"$1/outils/module.py"
  printf '#!/bin/bash\ninutile=1\n' >"$1/outils/node_modules/paquet/install.sh"
  printf 'import os\n' >"$1/outils/node_modules/paquet/index.py"
}

# name|what the refusal names|the fault, run in the fixture's folder.
lint_forgeries=(
  "variable d'une bibliothèque jamais assignée|SC2154|printf 'echo \"\$inconnue\"\\n' >>scripts/outil.sh"
  "bibliothèque sourcée sans shell nommé|SC2148|sed -i '/^# shellcheck shell=bash\$/d' scripts/bibliotheque.sh"
  "variable d'une bibliothèque que nul ne lit, sans sa raison|SC2034|sed -i '/^# shellcheck disable=SC2034/d' scripts/bibliotheque.sh"
  "script bash sans extension|SC2034|printf '#!/bin/bash\\ninutile=1\\n' >outils/lancer && chmod +x outils/lancer"
  "script sh sans extension|SC2034|printf '#!/bin/sh\\ninutile=1\\n' >outils/lancer-sh"
  "import Python inutile|module.py|printf 'import os\\n' >>outils/module.py"
  "Python sans extension|outils/convertir|printf '#!/usr/bin/python3\\nimport os\\n' >outils/convertir"
)

essayer_forgeries() {
  local cas nom attendu faute dossier sortie numero=0
  dossier=$travail/propre
  faire_fixture "$dossier"
  verifier_dossier "$dossier" >"$travail/propre.log" 2>&1 ||
    { cat "$travail/propre.log" >&2; echo "lint: la fixture propre est refusée" >&2; return 1; }
  for cas in "${lint_forgeries[@]}"; do
    IFS='|' read -r nom attendu faute <<<"$cas"
    numero=$((numero + 1))
    dossier=$travail/cas-$numero
    faire_fixture "$dossier"
    (cd "$dossier" && bash -c "$faute")
    if sortie=$(verifier_dossier "$dossier" 2>&1); then
      echo "lint: la forgerie « $nom » passe" >&2
      return 1
    fi
    [[ $sortie == *"$attendu"* ]] ||
      { printf '%s\n' "$sortie" >&2; echo "lint: la forgerie « $nom » est refusée sans nommer $attendu" >&2; return 1; }
    echo "lint: forgerie refusée : $nom"
  done
}

dossier_de_travail
essayer_forgeries
verifier_dossier "$racine"
echo "lint: shellcheck et pyflakes ne trouvent rien"
