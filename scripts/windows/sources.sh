#!/usr/bin/env bash
# Debian's source packages of the libraries shipped for Windows, into the
# cache: for each, the newest version of the releases that
# scripts/windows/options.sh names for it (with their updates and security
# fixes) whose .dsc, upstream tarball and Debian part can all be fetched.
# apt checks each file against the signed index; a version that cannot be
# had whole is named, and the next older one is tried.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
source "$racine/scripts/systemes.sh"

dossier=$cache/sources
mkdir -p "$dossier"

# One private apt state per release, so that a package's versions are only
# those of the releases named for it, and the system's sources stay as they
# are. Unstable's Release file in the registry is past its Valid-Until date.
apt_de() {
  local version=$1 apt_dir=$cache/apt/$1
  printf '%s\n' "-o" "Dir::Etc::sourcelist=$apt_dir/sources.list" "-o" "Dir::Etc::sourceparts=$apt_dir/sources.list.d" \
    "-o" "Dir::State::Lists=$apt_dir/lists" "-o" "APT::Sandbox::User=root"
  [[ $version == sid ]] && printf '%s\n' "-o" "Acquire::Check-Valid-Until=false"
  return 0
}
preparer_apt() {
  local apt_dir=$cache/apt/$1 options=()
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
  sources_apt "$1" | sed 's/^deb /deb-src /' >"$apt_dir/sources.list"
  mapfile -t options < <(apt_de "$1")
  apt-get "${options[@]}" update -qq
}

# VERSION\tRELEASE lines of a package in the releases given, newest first by
# Debian's own ordering (a "~" sorts before everything).
versions_connues() {
  local paquet=$1 version options=() lignes=() ligne triees=() i
  shift
  for version in "$@"; do
    mapfile -t options < <(apt_de "$version")
    mapfile -t -O "${#lignes[@]}" lignes < <(apt-cache "${options[@]}" showsrc --only-source "$paquet" 2>/dev/null \
      | sed -n 's/^Version: //p' | sort -u | sed "s/\$/\t$version/")
  done
  for ligne in "${lignes[@]}"; do
    i=${#triees[@]}
    while (( i > 0 )) && dpkg --compare-versions "${ligne%%$'\t'*}" gt "${triees[i-1]%%$'\t'*}"; do
      triees[i]=${triees[i-1]}; i=$((i - 1))
    done
    triees[i]=$ligne
  done
  printf '%s\n' "${triees[@]}"
}

# The .dsc of a version lists its other files: a version is whole when each
# is there and matches, which dpkg-source checks while unpacking.
deja_la() { [[ -f $dossier/${1}_${2#*:}.dsc ]]; }

telecharger() {
  local paquet=$1 version=$2 options=() travail
  mapfile -t options < <(apt_de "$3")
  travail=$(mktemp -d "$cache/telechargement.XXXXXX")
  if (cd "$travail" && apt-get "${options[@]}" source --download-only -qq "$paquet=$version" >/dev/null 2>&1); then
    rm -f "$dossier/${paquet}"_*
    mv "$travail"/* "$dossier/"
    rm -rf "$travail"
    return 0
  fi
  rm -rf "$travail"
  return 1
}

declare -A preparees=()
for paquet in "${sources_debian[@]}"; do
  read -ra releases <<<"${versions_debian[$paquet]}"
  for version in "${releases[@]}"; do
    [[ -n ${preparees[$version]:-} ]] || { preparer_apt "$version"; preparees[$version]=1; }
  done
  introuvables=()
  retenue=
  while IFS=$'\t' read -r version release; do
    if deja_la "$paquet" "$version" || telecharger "$paquet" "$version" "$release"; then
      retenue="$version ($(suite_de "$release"))"
      suite_de "$release" >"$dossier/$paquet.suite"
      break
    fi
    introuvables+=("$version")
  done < <(versions_connues "$paquet" "${releases[@]}")
  [[ -n $retenue ]] || { echo "windows: aucune version de $paquet n'a pu être téléchargée" >&2; exit 1; }
  ligne="windows: $paquet $retenue"
  [[ ${#introuvables[@]} -eq 0 ]] || ligne+=" (plus récente(s) mais introuvable(s) : ${introuvables[*]})"
  echo "$ligne"
done

# The source packages of libraries no longer built (an older PostgreSQL
# release's) only take room.
for fichier in "$dossier"/*; do
  nom=${fichier##*/}
  nom=${nom%%_*}
  [[ " ${sources_debian[*]} " == *" ${nom%.suite} "* ]] || rm -f -- "$fichier"
done
