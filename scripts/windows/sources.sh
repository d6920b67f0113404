#!/usr/bin/env bash
# Debian's source packages of the libraries shipped for Windows, into the
# cache: for each, the newest version of bookworm, bookworm-updates and
# bookworm-security whose .dsc, upstream tarball and Debian part can all be
# fetched. apt checks each file against the signed index; a version that
# cannot be had whole is named, and the next older one is tried.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

dossier=$cache/sources
apt_dir=$cache/apt
mkdir -p "$dossier" "$apt_dir/lists/partial" "$apt_dir/sources.list.d"

# The system's own Debian entries, as source entries of a private list, so
# that the system's sources stay as they are.
ecrire_liste() {
  local deb822=/etc/apt/sources.list.d/debian.sources
  if [[ -f $deb822 ]]; then
    sed 's/^Types: *deb$/Types: deb-src/' "$deb822" >"$apt_dir/sources.list.d/debian.sources"
    : >"$apt_dir/sources.list"
  else
    sed -n 's/^deb \(.*\(bookworm\|bookworm-updates\|bookworm-security\) main.*\)/deb-src \1/p' \
      /etc/apt/sources.list >"$apt_dir/sources.list"
    rm -f -- "$apt_dir/sources.list.d/debian.sources"
  fi
}
ecrire_liste
apt_src=(-o Dir::Etc::sourcelist="$apt_dir/sources.list" -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
         -o Dir::State::Lists="$apt_dir/lists" -o APT::Sandbox::User=root)
# A system with sources.list alone (as a fresh one made by mmdebstrap) has
# no debian.sources: only the list that ecrire_liste wrote is read.
listes=("$apt_dir/sources.list")
[[ -f $apt_dir/sources.list.d/debian.sources ]] && listes+=("$apt_dir/sources.list.d/debian.sources")
suites=$(cat -- "${listes[@]}" | grep -o 'bookworm[a-z-]*' | sort -u | paste -sd ' ' || true)
for suite in bookworm bookworm-updates bookworm-security; do
  [[ " $suites " == *" $suite "* ]] || { echo "windows: la suite $suite manque à la configuration d'apt" >&2; exit 1; }
done
apt-get "${apt_src[@]}" update -qq

# Newest first, by Debian's own ordering (a "~" sorts before everything).
versions_connues() {
  local v triees=() i
  while read -r v; do
    i=${#triees[@]}
    while (( i > 0 )) && dpkg --compare-versions "$v" gt "${triees[i-1]}"; do
      triees[i]=${triees[i-1]}; i=$((i - 1))
    done
    triees[i]=$v
  done < <(apt-cache "${apt_src[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u)
  printf '%s\n' "${triees[@]}"
}

# The .dsc of a version lists its other files: a version is whole when each
# is there and matches, which dpkg-source checks while unpacking.
deja_la() { [[ -f $dossier/${1}_${2#*:}.dsc ]]; }

telecharger() {
  local paquet=$1 version=$2 travail
  travail=$(mktemp -d "$cache/telechargement.XXXXXX")
  if (cd "$travail" && apt-get "${apt_src[@]}" source --download-only -qq "$paquet=$version" >/dev/null 2>&1); then
    rm -f "$dossier/${paquet}"_*
    mv "$travail"/* "$dossier/"
    rm -rf "$travail"
    return 0
  fi
  rm -rf "$travail"
  return 1
}

for paquet in "${sources_debian[@]}"; do
  introuvables=()
  retenue=
  while read -r version; do
    if deja_la "$paquet" "$version" || telecharger "$paquet" "$version"; then
      retenue=$version
      break
    fi
    introuvables+=("$version")
  done < <(versions_connues "$paquet")
  [[ -n $retenue ]] || { echo "windows: aucune version de $paquet n'a pu être téléchargée" >&2; exit 1; }
  ligne="windows: $paquet $retenue"
  [[ ${#introuvables[@]} -eq 0 ]] || ligne+=" (plus récente(s) mais introuvable(s) : ${introuvables[*]})"
  echo "$ligne"
done
