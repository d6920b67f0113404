# Shared by run.sh and test.sh: installing what the build needs, and the build.
# Sourced, not run.

racine=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

paquets_construction=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpq-dev postgresql-15 openssl
  fonts-dejavu-core xvfb xauth qt6ct
)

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

# Installs whichever of the given Debian packages are missing.
installer_paquets() {
  local manquants=() paquet
  for paquet in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$paquet" 2>/dev/null | grep -q 'install ok installed'; then
      manquants+=("$paquet")
    fi
  done
  [[ ${#manquants[@]} -eq 0 ]] && return 0
  echo "tarvel: installation de ${manquants[*]}"
  en_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  en_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${manquants[@]}" \
    </dev/null >/dev/null
}

# ecrire_ini_jetable FICHIER: the tarvel.ini of the throwaway server whose
# PGJ_* variables are set (scripts/pg-jetable.sh), readable by its owner only:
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
