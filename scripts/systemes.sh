# shellcheck shell=bash
# Fresh Debian systems made from the package registry, for a machine that
# never saw the project (scripts/machine-neuve.sh) and for the servers of
# other PostgreSQL releases (scripts/jetables/pg-jetable.sh). Sourced, not
# run, by root: making a system, mounting into it and chroot all take root.

# shellcheck source=scripts/commun.sh # beside this file, wherever its sourcer is
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

# sources_apt VERSION: the lines of sources.list of a Debian release, by its
# number (12, 13) or "sid", as the lock names its suites.
sources_apt() { verrou sources-apt "$1"; }

# faire_systeme [--architecture ARCHITECTURE] VERSION DOSSIER [PAQUET...]: a
# minimal Debian system of that release in DOSSIER (which must not exist or
# be empty), with the packages given; of ARCHITECTURE alone when named (an
# arm64 system, run under emulation: scripts/emulation-arm64.sh). A release
# whose Release file in the registry is past its Valid-Until date (the lock
# says which) is taken without that check; a lock that cannot say is a
# failure, never a check let go.
# Daemons that a package would start stay stopped (policy-rc.d): the system
# shares the machine's network, and a server of its own on a common port
# would be a surprise to both. A package named for another architecture
# (libpq-dev:arm64) brings that architecture in as a foreign one, beside the
# machine's own.
faire_systeme() {
  local architecture='' version dossier sources suite valid_until options=(--mode=root --variant=minbase --quiet)
  if [[ $1 == --architecture ]]; then
    architecture=$2
    shift 2
  fi
  version=$1 dossier=$2
  shift 2
  options+=("--architectures=${architecture:-$(architectures_des_paquets "$@")}")
  # Another architecture's programs run under the caller's emulation,
  # registered under a name of its own with the F flag (no emulator needed
  # in the system), which mmdebstrap's check does not know.
  [[ -z $architecture || $architecture == "$(dpkg --print-architecture)" ]] || options+=(--skip=check/qemu)
  sources=$(sources_apt "$version") || return 1
  [[ -n $sources ]] || { echo "tarvel: le verrou ne donne aucune source apt pour Debian $version" >&2; return 1; }
  suite=$(suite_de "$version") || return 1
  valid_until=$(verrou release "$version" Valid-Until --defaut oui) || return 1
  case $valid_until in
    oui) ;;
    non) options+=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
    *) echo "tarvel: Valid-Until de Debian $version dans le verrou : « $valid_until » (oui ou non)" >&2; return 1 ;;
  esac
  installer_paquets "${paquets_systemes[@]}"
  [[ $# -gt 0 ]] && options+=("--include=$(IFS=,; echo "$*")")
  options+=(--customize-hook='printf "#!/bin/sh\nexit 101\n" >"$1/usr/sbin/policy-rc.d"; chmod 755 "$1/usr/sbin/policy-rc.d"')
  # The certificate authorities that the machine's administrator added are
  # its network's (a company's, a proxy's): a new machine on that network
  # trusts them too, or it reaches no registry over HTTPS (npm's).
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    options+=(--include=ca-certificates
              --customize-hook='cp /usr/local/share/ca-certificates/*.crt "$1/usr/local/share/ca-certificates/"'
              --customize-hook='chroot "$1" update-ca-certificates >/dev/null')
  fi
  local lignes=()
  mapfile -t lignes <<<"$sources"
  mmdebstrap "${options[@]}" "$suite" "$dossier" "${lignes[@]}"
}

# architectures_des_paquets PAQUET...: the machine's architecture, then each
# other one that a package is named for, comma-separated, as mmdebstrap's
# --architectures takes them (its first the system's native one). A build
# dependency's qualifiers (:any, :native) name no architecture.
architectures_des_paquets() {
  local native paquet architecture liste
  native=$(dpkg --print-architecture)
  liste=$native
  for paquet in "$@"; do
    [[ $paquet == *:* ]] || continue
    architecture=${paquet##*:}
    case $architecture in any|native|all|"$native") continue ;; esac
    [[ ,$liste, == *,"$architecture",* ]] || liste+=,$architecture
  done
  echo "$liste"
}

# suite_de VERSION: the release's code name, as apt names its suite.
suite_de() { verrou release "$1" Nom-De-Code; }

# tuer_processus_du_systeme DOSSIER: ends every process whose root is the
# system in DOSSIER (a daemon a command left behind would keep its files
# and mounts busy). Roots are told apart by the folder itself, its device
# and inode, not by its path: seen from inside another system (CI run in a
# fresh one by scripts/machine-neuve.sh), a process rooted in the machine's
# system of the same name shows that same path, and was killed with it.
tuer_processus_du_systeme() {
  local systeme_vise lien
  systeme_vise=$(stat -L -c %d:%i -- "$1" 2>/dev/null) || return 0
  for lien in /proc/[0-9]*/root; do
    [[ $(stat -L -c %d:%i -- "$lien" 2>/dev/null) == "$systeme_vise" ]] || continue
    lien=${lien#/proc/}
    kill -KILL "${lien%/root}" 2>/dev/null || true
  done
}

# espace_de_montage COMMANDE...: COMMANDE in a mount namespace of its own,
# whose mounts neither reach the machine nor outlive the last process in it.
# Inside a system of scripts/machine-neuve.sh, / is no mount point and its
# propagation cannot be set; there the namespace copies that of
# machine-neuve.sh, private already.
espace_de_montage() {
  local propagation=private
  mountpoint -q / || propagation=unchanged
  unshare --mount --propagation "$propagation" "$@"
}

# dans_systeme DOSSIER [--lier SOURCE CIBLE]... [--env NOM=VALEUR]...
#   COMMANDE...: runs COMMANDE as root inside the system in DOSSIER, with the
# kernel's file systems (proc, sys, dev) and each SOURCE folder of the
# machine (at CIBLE in the system) mounted in a mount namespace of its own,
# so that they are gone with the command however it ends, and an
# environment of a login on that machine, with the variables given. A lock
# other than the tree's that the caller reads (TARVEL_VERROU) is the one
# the command reads too, its folder seen at /run/tarvel-verrou.
dans_systeme() {
  local dossier=$1 liaisons=() variables=() verrou_choisi
  shift
  while true; do
    case ${1:-} in
      --lier) liaisons+=("$2" "$3"); shift 3 ;;
      --env) variables+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  if [[ -n ${TARVEL_VERROU:-} ]]; then
    verrou_choisi=$(realpath -e -- "$TARVEL_VERROU") ||
      { echo "tarvel: TARVEL_VERROU nomme un fichier absent : $TARVEL_VERROU" >&2; return 1; }
    liaisons+=("$(dirname "$verrou_choisi")" /run/tarvel-verrou)
    variables+=("TARVEL_VERROU=/run/tarvel-verrou/${verrou_choisi##*/}")
  fi
  espace_de_montage bash -c '
    set -e
    racine_systeme=$1 nombre_liaisons=$2
    shift 2
    mount -t proc proc "$racine_systeme/proc"
    mount --rbind /sys "$racine_systeme/sys"
    mount --rbind /dev "$racine_systeme/dev"
    while (( nombre_liaisons > 0 )); do
      # Folders on the way to a mount point open to every user of the
      # system, whatever the caller'"'"'s umask, which the command keeps.
      (umask 022 && mkdir -p -- "$racine_systeme$2")
      mount --bind -- "$1" "$racine_systeme$2"
      shift 2
      nombre_liaisons=$((nombre_liaisons - 1))
    done
    exec chroot "$racine_systeme" env -i HOME=/root USER=root LOGNAME=root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI=$CI} "$@"
  ' _ "$dossier" $((${#liaisons[@]} / 2)) "${liaisons[@]}" "${variables[@]}" "$@"
}

# How long a remake waits for the users to let go, and how long a user
# waits for a remake: making the largest system (the Windows one) from the
# registry takes a few minutes.
limite_refection=900
limite_systeme_refait=1800

# systeme_en_cache VERSION PAQUET...: sets systeme to the root of a system of
# that release with those packages, kept under /var/cache/tarvel/systemes
# between runs and made anew once a week, so that its packages follow their
# release's fixes. Root only. The caller holds the system from then on, beside
# other users, until it and every process it started have exited: they
# inherit the lock's descriptor, left open. Daemons alone do not: a server
# is started without it (sans_descripteurs in scripts/commun.sh), or a
# server left behind would hold the system for as long as it runs, and
# every remake would wait on it. A remake holds it alone: it waits for every
# user to let go, and a new user waits for the remade system, each for a
# bounded time, past which the holders are named; a remake then ends the
# daemons still running in the old system.
systeme_en_cache() {
  local version=$1 nom fichier_verrou
  shift
  nom=debian-$version-$(IFS=-; echo "$*")
  # A long list would make a name longer than a file name may be.
  (( ${#nom} <= 100 )) || nom=debian-$version-$(empreinte "$@")
  systeme=/var/cache/tarvel/systemes/$nom
  mkdir -p /var/cache/tarvel/systemes
  fichier_verrou=/var/lock/tarvel-$nom.verrou
  exec {verrou_systeme}>>"$fichier_verrou"
  attendre_verrou -s "$limite_systeme_refait" "$verrou_systeme" "$fichier_verrou" || return 1
  systeme_perime "$systeme" || return 0
  if ! flock -x -n "$verrou_systeme"; then
    echo "tarvel: $systeme sert encore ; sa réfection attend qu'il ne serve plus" >&2
    attendre_verrou -x "$limite_refection" "$verrou_systeme" "$fichier_verrou" || return 1
  fi
  # Another user may have remade it while this one waited.
  if systeme_perime "$systeme"; then
    refaire_systeme "$version" "$systeme" "$@" ||
      { echo "tarvel: le système Debian $version de $systeme ne se fait pas" >&2; return 1; }
  fi
  attendre_verrou -s "$limite_systeme_refait" "$verrou_systeme" "$fichier_verrou"
}

systeme_perime() { [[ ! -e $1/.pret || -n $(find "$1/.pret" -mtime +6) ]]; }

# refaire_systeme VERSION DOSSIER PAQUET...: under the lock, held alone. A
# daemon that a command left behind would keep the old system's files busy.
refaire_systeme() {
  local version=$1 dossier=$2
  shift 2
  tuer_processus_du_systeme "$dossier" 2>/dev/null || true
  rm -rf --one-file-system -- "$dossier" "$dossier.neuf" &&
    faire_systeme "$version" "$dossier.neuf" "$@" >&2 &&
    touch "$dossier.neuf/.pret" &&
    mv -- "$dossier.neuf" "$dossier"
}
