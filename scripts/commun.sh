# shellcheck shell=bash
# Shared by the scripts: installing what the build needs, the build, CI's
# switches, and the throwaway PostgreSQL server. Sourced, not run: it only
# defines.

# Symbolic links resolved, as realpath resolves them: a system of
# scripts/systemes.sh sees the clone mounted at this path, and a script run
# there is named by its real path.
racine=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

# The Windows libraries' cache, outside any clone, named from the caller's
# home unless TARVEL_CACHE_WINDOWS names it.
# shellcheck disable=SC2034 # read by the scripts that source it
cache_windows=${TARVEL_CACHE_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvel-windows}

# The packages each role needs.
source "$racine/scripts/paquets.sh"

en_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "tarvel: il faut être root (ou avoir sudo) pour installer : ${*: -1}" >&2
    return 1
  fi
}

# paquet_installe PAQUET: whether dpkg has the package in place. Its
# triggers still to run (triggers-pending, triggers-awaited: man-db's index,
# ldconfig) leave its files there and usable.
paquet_installe() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null |
    grep -qxE 'installed|triggers-pending|triggers-awaited'
}

# Installs whichever of the given Debian packages are missing: as root only.
# An ordinary user is a build step that root's set-up ran before (the
# rebuild of scripts/reproductible.sh as nobody), or someone who would not
# want a script to reach for sudo on their behalf: what is missing is named,
# with the command that installs it, and nothing else is done. Another
# install is waited for a bounded time: apt's own last minutes at most.
limite_installation=900
installer_paquets() {
  local manquants=() paquet
  for paquet in "$@"; do
    paquet_installe "$paquet" || manquants+=("$paquet")
  done
  [[ ${#manquants[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "tarvel: il manque ${manquants[*]} ; en root : apt-get install ${manquants[*]}" >&2
    return 1
  fi
  echo "tarvel: installation de ${manquants[*]}"
  # CI builds the Windows libraries while the Linux gates run: one install
  # at a time, the other waits for apt's locks to be free. Packages' own
  # scripts get the system's temporary folder: some pass a path made under
  # TMPDIR to a command unquoted (Debian 12's pgpool2 to ucf), and the
  # suites' TMPDIR holds a blank. apt runs without the lock's descriptor,
  # which a server that a package starts would keep.
  (
    exec {verrou_installation}>>/var/lock/tarvel-installation.verrou
    attendre_verrou -x "$limite_installation" "$verrou_installation" /var/lock/tarvel-installation.verrou || exit 1
    sans_descripteurs env -u TMPDIR DEBIAN_FRONTEND=noninteractive sh -c \
      'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" </dev/null >/dev/null' \
      sh "${manquants[@]}"
  )
}

# installer_dependances_de_construction DOSSIER: what DOSSIER/debian/control's
# Build-Depends name and this machine
# lacks, as dpkg-checkbuilddeps finds it, installed: the first of
# alternatives, each named without its version or architecture (apt takes
# the candidate, which the build then checks against the version asked
# for). Build profiles are Debian's: a restricted dependency is left out.
# dpkg-checkbuilddeps comes with build-essential, which every list of a
# build holds (scripts/paquets.sh), installed before.
installer_dependances_de_construction() {
  local dossier=$1 rapport manquants=()
  rapport=$(cd "$dossier" && dpkg-checkbuilddeps 2>&1) && return 0
  # Debian 12's dpkg writes "Unmet", 13's "unmet". Nothing read is no
  # failure here: the report says below what else went wrong.
  read -ra manquants < <(sed -n 's/.*unmet build dependencies: //Ip' <<<"$rapport" |
                         sed -E 's/\([^)]*\)//g; s/\|[[:space:]]*[^[:space:]]+//g; s/:(any|native)\b//g') || true
  [[ ${#manquants[@]} -gt 0 ]] || { printf '%s\n' "$rapport" >&2; return 1; }
  installer_paquets "${manquants[@]}"
}

# installer_construction: what the program's build and its Linux suites
# need, debian/control's Build-Depends and paquets_construction.
installer_construction() {
  installer_paquets "${paquets_construction[@]}" && installer_dependances_de_construction "$racine"
}

# attendre_verrou -s|-x SECONDES DESCRIPTEUR FICHIER: the lock of FICHIER,
# open on DESCRIPTEUR, taken shared (-s) or alone (-x) within SECONDES.
# Past them, the processes that hold it are named, and it fails: a wait on
# a holder that never lets go (a server left behind) would be a hang.
attendre_verrou() {
  local mode=$1 limite=$2 descripteur=$3 fichier=$4 code=0
  flock "$mode" -w "$limite" -E 75 "$descripteur" || code=$?
  ((code != 75)) || {
    echo "tarvel: $fichier est encore tenu au bout de $(duree "$limite") ; le tiennent :" >&2
    detenteurs_du_verrou "$fichier" >&2
  }
  return "$code"
}

# detenteurs_du_verrou FICHIER: "pid command" of each other process that
# holds a lock on FICHIER: those whose descriptor on it carries the lock
# (its fdinfo shows the entry of /proc/locks). /proc/locks alone names the
# process that took the lock, which may be gone while a child that inherited
# the descriptor holds it still.
detenteurs_du_verrou() {
  local lien pid
  while IFS= read -r lien; do
    pid=${lien#/proc/}
    pid=${pid%%/*}
    [[ $pid != "$$" && $pid != "$BASHPID" ]] || continue
    grep -q '^lock:' "/proc/$pid/fdinfo/${lien##*/}" 2>/dev/null || continue
    printf '  pid %s : %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done < <(find -L /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -samefile "$1" 2>/dev/null)
}

# sans_descripteurs COMMANDE...: COMMANDE with no descriptor open but the
# standard three, as a daemon is started (daemon(7)). One that outlives its
# starter would otherwise keep whatever the starter had open: a lock above
# all, which it would then hold for as long as it runs.
sans_descripteurs() {
  (
    local lien descripteur
    for lien in /proc/self/fd/*; do
      descripteur=${lien##*/}
      # The folder that the glob read is closed already.
      if ((descripteur > 2)) && [[ -e $lien ]]; then
        exec {descripteur}>&-
      fi
    done
    "$@"
  )
}

# verrou ARGUMENT...: scripts/verrou.py, which says what the lock pins (the
# Debian releases, their PostgreSQL servers, the Windows sources), run by
# Debian's own Python, which alone has python3-debian.
verrou() {
  installer_paquets "${paquets_verrou[@]}" >&2
  /usr/bin/python3 "$racine/scripts/verrou.py" "$@"
}

# liste_du_verrou NOM ARGUMENT...: sets the array NOM to the lines that
# `verrou ARGUMENT...` prints. A query read through $(...) or < <(...) loses
# its status: a failing one would give an empty list, and the stages or
# packages it names would vanish in silence. Here a failure or an empty
# answer is an error.
liste_du_verrou() {
  # shellcheck disable=SC2178 # a name for the caller's array, not a string
  local -n liste_lue=$1
  local sortie
  shift
  sortie=$(verrou "$@") || { echo "tarvel: « verrou $* » a échoué" >&2; return 1; }
  [[ -n $sortie ]] || { echo "tarvel: « verrou $* » ne nomme rien" >&2; return 1; }
  # shellcheck disable=SC2034 # the caller's array, through the name it gave
  mapfile -t liste_lue <<<"$sortie"
}

# cle_hors_du_clone CHEMIN: a signing key kept in the clone would end up in
# a commit, a copy of the tree or a package sooner or later. The path is
# resolved first: a link from elsewhere into the clone is the clone.
cle_hors_du_clone() {
  local chemin
  chemin=$(realpath -m -- "$1")
  if [[ $chemin == "$racine" || $chemin == "$racine"/* ]]; then
    echo "tarvel: la clé $1 est dans le clone ($racine) ; elle doit rester hors de l'arbre" >&2
    return 1
  fi
}

# ON under CI, where warnings fail the build for everyone; OFF elsewhere.
option_werror() {
  if [[ -n ${CI:-} ]]; then echo ON; else echo OFF; fi
}

# git_du_clone ARGUMENT...: git in this clone, which root may run on another
# user's clone: through sudo, or in a system of scripts/systemes.sh, where
# sudo's SUDO_UID (by which git takes that user for root) is gone. git
# refuses such a repository unless told that it is safe, and this one is:
# root runs its scripts already. A clone made from it reads it through its
# .git folder, which git checks by that name.
git_du_clone() { git -c safe.directory="$racine" -c safe.directory="$racine/.git" -C "$racine" "$@"; }

# cloner_le_clone DESTINATION [OPTION...]: a clone of this one, root's
# whoever owns this one. The side that serves the clone (upload-pack) runs
# in an environment cleared of the caller's -c settings: its exception
# reaches it through a variable of its own.
cloner_le_clone() {
  local destination
  destination=$(realpath -m -- "$1")
  shift
  # shellcheck disable=SC2016 # expanded by the shell that git starts
  TARVEL_DEPOT_SUR=$racine/.git git_du_clone clone "$@" \
    --upload-pack='git -c safe.directory="$TARVEL_DEPOT_SUR" upload-pack' -- "$racine" "$destination"
}

# The one time of a build: SOURCE_DATE_EPOCH as the caller set it, else the
# last commit's. Every time stamp a package holds (rcc's resource times, the
# .deb's members, the zip's entries, the PE headers, the installer's dates)
# is this one, so that a commit gives the same bytes whoever builds it, and
# whenever.
fixer_epoque() {
  : "${SOURCE_DATE_EPOCH:=$(git_du_clone log -1 --format=%ct)}"
  [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
    { echo "tarvel: SOURCE_DATE_EPOCH n'est pas un nombre de secondes : $SOURCE_DATE_EPOCH" >&2; exit 1; }
  export SOURCE_DATE_EPOCH
}

# epoque_du_dossier DOSSIER: rcc writes the build's time into the program's
# resources, and writes them again only when their files change. A build
# folder last built under another time loses its generated resources, which
# the build then writes again under this one.
epoque_du_dossier() {
  local trace=$1/epoque-source
  if [[ -d $1 && $(cat "$trace" 2>/dev/null) != "$SOURCE_DATE_EPOCH" ]]; then
    find "$1" -path '*_autogen*' -name 'qrc_*.cpp' -delete
  fi
  mkdir -p "$1"
  echo "$SOURCE_DATE_EPOCH" >"$trace"
}

# verifier_sbom SBOM [options of scripts/sbom/verifier.mjs...]: the package's
# SBOM checked by CycloneDX's own library, at the version that
# scripts/sbom/package-lock.json pins, installed from that lock alone. npm is
# needed only to install it; node, always.
outils_sbom=$racine/scripts/sbom
empreinte_verrou_sbom() { sha256sum <"$outils_sbom/package-lock.json"; }
bibliotheque_sbom_installee() {
  [[ $(cat "$outils_sbom/node_modules/.empreinte-verrou" 2>/dev/null) == "$(empreinte_verrou_sbom)" ]]
}
verifier_sbom() {
  command -v node >/dev/null || { echo "tarvel: node est nécessaire à la vérification du SBOM" >&2; return 1; }
  if ! bibliotheque_sbom_installee; then
    command -v npm >/dev/null || { echo "tarvel: npm est nécessaire pour installer la bibliothèque du SBOM" >&2; return 1; }
    (cd "$outils_sbom" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
    empreinte_verrou_sbom >"$outils_sbom/node_modules/.empreinte-verrou"
  fi
  node "$outils_sbom/verifier.mjs" "$@"
}

# empreinte TEXTE...: a short digest of the texts, one a line: a cached
# thing's name, which changes with any of them.
empreinte() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }

# dossier_de_travail: a work folder of the script's own, in $travail,
# removed when the script exits.
dossier_de_travail() {
  travail=$(mktemp -d)
  a_la_sortie retirer_travail
}
retirer_travail() { rm -rf -- "$travail"; }

# The machine's PG* variables must not steer a set-up or a test.
vider_environnement_pg() {
  local nom
  for nom in $(compgen -e); do
    [[ $nom == PG* ]] && unset "$nom"
  done
  return 0
}

# a_la_sortie FONCTION: runs FONCTION when the script exits, however it
# exits; the last one given runs first. An interruption is an exit too.
a_faire_en_sortie=()
a_la_sortie() {
  a_faire_en_sortie=("$1" "${a_faire_en_sortie[@]}")
  trap faire_a_la_sortie EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

faire_a_la_sortie() {
  local action
  for action in "${a_faire_en_sortie[@]}"; do
    "$action" || true
  done
}

# dossier_bin_postgres: the folder of the newest PostgreSQL's initdb, pg_ctl
# and psql (Debian keeps them out of PATH).
dossier_bin_postgres() {
  local initdb
  initdb=$(ls -d /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -n 1 || true)
  if [[ -z $initdb ]]; then
    initdb=$(command -v initdb || true)
  fi
  [[ -n $initdb ]] || { echo "tarvel: initdb introuvable (paquet postgresql)" >&2; exit 1; }
  dirname "$initdb"
}

# en_proprietaire COMMANDE...: runs it as the owner of the throwaway
# services, postgres when this runs as root: initdb, pg_ctl and the poolers
# refuse root.
en_proprietaire() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# port_ecoute PORT: whether something on 127.0.0.1 accepts a connection there.
port_ecoute() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# port_au_hasard: a port of loopback, drawn from 20000-59999, that nothing
# listens on now; another program may still take it before its caller
# does, which the caller then finds and tries another. Fails after ten
# draws that found each one taken.
port_au_hasard() {
  local port
  for _ in $(seq 1 10); do
    port=$((20000 + RANDOM % 40000))
    port_ecoute "$port" && continue
    echo "$port"
    return 0
  done
  return 1
}

# pid_de FICHIER_PID: the process id that a service wrote, or nothing. Some
# pad the file with zero bytes.
pid_de() {
  tr -dc 0-9 2>/dev/null <"$1" || true
}

# attendre_ecoute PORT FICHIER_PID: whether the process in FICHIER_PID lives
# and listens on PORT within ten seconds. A service that could not take the
# port shows as its process gone.
attendre_ecoute() {
  local port=$1 fichier_pid=$2 pid
  for _ in $(seq 1 100); do
    pid=$(pid_de "$fichier_pid")
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && port_ecoute "$port"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# arreter_processus FICHIER_PID [SIGNAL]: stops the process in FICHIER_PID,
# by SIGNAL (TERM unless told), then KILL if it still runs five seconds on.
arreter_processus() {
  local fichier=$1 signal=${2:-TERM} pid
  pid=$(pid_de "$fichier")
  [[ -n $pid ]] || return 0
  kill -"$signal" "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# demarrer_sur_un_port_libre SERVICE FICHIERS FONCTION [ARGUMENT...]: a
# service started on a free port of loopback, the port printed. FONCTION
# ARGUMENT... PORT starts it there, the service writing its process id to
# FICHIERS.pid. A port that something listens on is passed over; one that the
# service has not taken ten seconds on (another program may have bound it
# first) is given up, the service stopped, and another tried, ten in all.
# FONCTION's status 2 is a failure that no other port would mend: the search
# ends there, FONCTION having said why. When no port served, SERVICE is named
# as not starting, followed by what it wrote to FICHIERS.log and
# FICHIERS.sortie.
demarrer_sur_un_port_libre() {
  local service=$1 fichiers=$2 port statut
  shift 2
  for _ in $(seq 1 10); do
    port=$(port_au_hasard) || break
    rm -f -- "$fichiers.pid"
    statut=0
    "$@" "$port" || statut=$?
    if [[ $statut -eq 0 ]] && attendre_ecoute "$port" "$fichiers.pid"; then
      echo "$port"
      return 0
    fi
    arreter_processus "$fichiers.pid"
    [[ $statut -ne 2 ]] || return 1
  done
  echo "$(basename "$0" .sh): $service ne démarre pas :" >&2
  cat "$fichiers.log" "$fichiers.sortie" >&2 2>/dev/null || true
  return 1
}

# lire_description FICHIER: sets the PGJ_*, POOL_* and KRB_* variables, and
# no other, from the files that the throwaway services write
# (scripts/jetables/pg-jetable.sh, poolers-jetables.sh, krb-jetable.sh), one
# KEY=value a line, the value raw to the end of its line.
lire_description() {
  local ligne
  while IFS= read -r ligne; do
    if [[ $ligne =~ ^((PGJ|POOL|KRB)_[A-Z_]+)=(.*)$ ]]; then
      printf -v "${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[3]}"
    fi
  done <"$1"
}

# demarrer_serveur_jetable DOSSIER: a throwaway server described in
# DOSSIER/postgres.env (its path in $serveur_jetable), its PGJ_* variables
# set, stopped and removed when the script exits.
demarrer_serveur_jetable() {
  mkdir -p "$1"
  serveur_jetable=$1/postgres.env
  a_la_sortie arreter_serveur_jetable
  bash "$racine/scripts/jetables/pg-jetable.sh" demarrer "$serveur_jetable"
  lire_description "$serveur_jetable"
}

arreter_serveur_jetable() {
  bash "$racine/scripts/jetables/pg-jetable.sh" arreter "$serveur_jetable" >/dev/null 2>&1
}

# ecrire_ini_jetable FICHIER: the tarvel.ini of the throwaway server whose
# PGJ_* variables are set (scripts/jetables/pg-jetable.sh), readable by its owner only:
# it holds the role's password.
ecrire_ini_jetable() {
  (umask 077; cat >"$1" <<INI
[general]
ip=$PGJ_HOTE
port=$PGJ_PORT
nomBase=$PGJ_BASE
nomUtilisateur=$PGJ_UTILISATEUR
motDePasse=$PGJ_MOT_DE_PASSE
INI
)
}

# construire DOSSIER [options cmake...]
construire() {
  local dossier=$1
  shift
  cmake -S "$racine" -B "$dossier" "$@" >/dev/null
  cmake --build "$dossier" -j "$(nproc)"
}

# duree SECONDES: "12 min 05 s", as the CI's stage times are read.
duree() {
  printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}
