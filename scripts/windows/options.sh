# shellcheck shell=bash
# The Windows parts as the lock describes them, for their recipes
# (scripts/windows/recettes/) and the notices. Sourced, not run: it only
# defines; charger_options reads the lock.
# Its tables are read by the scripts that source it and by the recipes.
# shellcheck disable=SC2034 # read by the scripts that source it

# Debian's source packages that the Windows packages are built from, at the
# versions that scripts/verrou.deb822 pins (it says why each comes from
# where), as charger_options sets them:
#   verrou_de_partie[PARTIE]    its line of `verrou parties` as a whole,
#                               which its cache key takes
#   source_de_partie[PARTIE]    its source package
#   version_de_source[PAQUET]   that package's version, and
#   release_de_source[PAQUET]   the Debian release it is taken from
#   correctifs_exclus[PAQUET]   the Debian patches the build leaves out of
#                               it, by name, blank-separated; none, unset
#   sources_debian              the source packages, in the lock's order
#   parties_verrouillees        the lines of `verrou parties`, in that order
declare -A source_de_partie=() version_de_source=() release_de_source=() correctifs_exclus=() verrou_de_partie=()
sources_debian=()
parties_verrouillees=()

# charger_options: the tables above, read from the lock through
# scripts/verrou.py, each field asked by its name. A lock that cannot be
# read, or a part without a field, is a failure.
charger_options() {
  local ligne partie paquet champ_laisses laisses=()
  liste_du_verrou parties_verrouillees parties || return 1
  for ligne in "${parties_verrouillees[@]}"; do
    partie=${ligne%%$'\t'*}
    paquet=$(verrou partie "$partie" Source) || return 1
    verrou_de_partie[$partie]=$ligne
    source_de_partie[$partie]=$paquet
    version_de_source[$paquet]=$(verrou partie "$partie" Version) || return 1
    release_de_source[$paquet]=$(verrou partie "$partie" Debian) || return 1
    sources_debian+=("$paquet")
    champ_laisses=$(verrou partie "$partie" Correctifs-Laisses --defaut '') || return 1
    read -ra laisses <<<"${champ_laisses//$'\n'/ }"
    [[ ${#laisses[@]} -eq 0 ]] || correctifs_exclus[$paquet]=${laisses[*]}
  done
}

# The folders built into the libraries (each recipe's dossiers_PARTIE),
# "NAME=FOLDER" one a line, as make takes them: the checks of what the
# program reads admit them.
# shellcheck disable=SC2154 # parties_windows: scripts/windows/recettes.sh's, sourced beside
dossiers_construits() {
  local partie
  for partie in "${parties_windows[@]}"; do
    declare -n dossiers="dossiers_$partie"
    [[ ! -v dossiers[@] ]] || printf '%s\n' "${dossiers[@]}"
    unset -n dossiers
  done
}
