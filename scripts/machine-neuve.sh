#!/usr/bin/env bash
# A machine that has never seen the project: a fresh Debian system of the
# given release, made from the package registry, with a fresh clone of HEAD
# in /root/tarvel, where COMMANDE runs as root, as on a new machine. Before
# changing an install step, run the README's commands through it: a machine
# that already has the packages hides a broken install.
#
#   scripts/machine-neuve.sh [--bibliotheque-sbom] 12|13 COMMANDE...
#   scripts/machine-neuve.sh 13 scripts/test.sh
#   scripts/machine-neuve.sh 12 .ci/run
#
# Only HEAD's commits go in, not the working tree's changes. CI, when set,
# is passed on. The system, its mounts and what ran in it are removed
# however the command ends; its exit status is the command's.
# --bibliotheque-sbom: the SBOM's check library that this clone installed
# from its lock goes into the system's clone too, which then needs Debian's
# node alone, not its npm and the hundreds of packages that come with it
# (CI, whose first leg installed it from the registry already).
set -euo pipefail
source "$(dirname "$0")/systemes.sh"

# As root from the start: reading the lock may need python3-debian, which
# only root installs.
if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=CI,TARVEL_VERROU -- "$0" "$@"
fi

declare -a releases
liste_du_verrou releases releases paquet
usage() { echo "usage: $0 [--bibliotheque-sbom] $(IFS='|'; echo "${releases[*]}") COMMANDE..." >&2; exit 2; }
avec_bibliotheque_sbom=
if [[ ${1:-} == --bibliotheque-sbom ]]; then
  avec_bibliotheque_sbom=1
  shift
fi
[[ $# -ge 2 ]] || usage
version=$1
shift
[[ " ${releases[*]} " == *" $version "* ]] || usage

# A plain path: the system's own tools (mmdebstrap, dpkg's scripts) need not
# cope with the caller's TMPDIR.
systeme=$(mktemp -d /var/tmp/tarvel-machine-neuve.XXXXXX)
retirer_systeme() {
  tuer_processus_du_systeme "$systeme"
  rm -rf --one-file-system -- "$systeme"
}
a_la_sortie retirer_systeme

debut=$SECONDS
echo "machine-neuve: Debian $version dans $systeme"
faire_systeme "$version" "$systeme" "${paquets_machine_neuve[@]}"
# The clone may be another user's, cloned by root (through sudo).
cloner_le_clone "$systeme/root/tarvel" -q --no-hardlinks
if [[ -n $avec_bibliotheque_sbom ]]; then
  bibliotheque_sbom_installee || { echo "machine-neuve: la bibliothèque du SBOM n'est pas installée ici" >&2; exit 1; }
  cp -a -- "$outils_sbom/node_modules" "$systeme/root/tarvel/scripts/sbom/"
fi
echo "machine-neuve: système prêt en $(duree $((SECONDS - debut))) ; $*"

set +e
dans_systeme "$systeme" bash -c 'cd /root/tarvel && exec "$@"' _ "$@"
code=$?
set -e
echo "machine-neuve: Debian $version, « $* » : code $code, en $(duree $((SECONDS - debut)))"
exit "$code"
