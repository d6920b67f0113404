# The Windows parts as the lock describes them, for their recipes
# (scripts/windows/recettes/) and the notices. Sourced, not run.

# Debian's source packages that the Windows packages are built from, at the
# versions that scripts/verrou.deb822 pins (it says why each comes from
# where): each part's source package, each source package's version and
# release, and the Debian patches the build leaves out of it, by name; and
# each part's line of the lock as a whole, which its cache key takes.
declare -A source_de_partie=() version_de_source=() release_de_source=() correctifs_exclus=() verrou_de_partie=()
sources_debian=()
liste_du_verrou parties_verrouillees parties || exit 1
for ligne in "${parties_verrouillees[@]}"; do
  IFS=$'\t' read -r partie paquet version release exclus <<<"$ligne"
  verrou_de_partie[$partie]=$ligne
  source_de_partie[$partie]=$paquet
  version_de_source[$paquet]=$version
  release_de_source[$paquet]=$release
  sources_debian+=("$paquet")
  [[ -z $exclus ]] || correctifs_exclus[$paquet]=${exclus//$'\t'/ }
done

# The folders built into the libraries (each recipe's dossiers_PARTIE),
# "NAME=FOLDER" one a line, as make takes them: the checks of what the
# program reads admit them.
dossiers_construits() {
  local partie
  for partie in "${parties_windows[@]}"; do
    declare -n dossiers="dossiers_$partie"
    [[ ! -v dossiers[@] ]] || printf '%s\n' "${dossiers[@]}"
    unset -n dossiers
  done
}
