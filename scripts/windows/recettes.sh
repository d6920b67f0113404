# What every Windows part's recipe shares. Each part, Qt (qtbase only),
# OpenSSL, GNU libintl and libpq, has one recipe, recettes/PARTIE.sh, that
# holds all of its facts; every name it defines ends in _PARTIE:
#   titre_PARTIE, licence_PARTIE  what the SBOM calls it, and its licence as
#                                 an SPDX expression
#   dependances_PARTIE            the parts it is built against
#   fichiers_lus_PARTIE           the tree's files its build reads, by their
#                                 paths in the tree
#   options_PARTIE, ...           its switches, read by its build and its notice
#   installes_PARTIE              the files the packages ship from its prefix,
#                                 "PATH DESTINATION" one an entry, a folder's
#                                 PATH ending in / (cmake/Windows.cmake; the
#                                 SBOM's files of the part are these, and its
#                                 notices' folder)
#   notices_PARTIE                its notices' folder under licences/
#   construire_PARTIE             its build, for scripts/windows/bibliotheques.sh
#   licences_PARTIE DOSSIER       its licence texts copied into DOSSIER, and
#   notice_PARTIE                 its part of README.txt, printed, both for
#                                 scripts/windows/notices.sh
# A part's cache key takes what its recipe and this file define, as bash
# prints them (scripts/windows/commun.sh): a change to either rebuilds it,
# a comment does not. Sourced, not run: they only define.
# Its constants are read by the scripts that source it.
# shellcheck shell=bash disable=SC2034
# shellcheck disable=SC2154 # $cache and the lock's tables: set by scripts/windows/commun.sh, which sources it

# The parts, in the order they build: the short builds first, and each one
# after those it is built against. The notices present them from the
# program down: this order reversed.
parties_windows=(libintl openssl libpq qt)

# The target every part is built for.
cible=x86_64-w64-mingw32

# Debian's own unpacking: the .dsc's checksums are checked and the package's
# patch series applied, as Debian builds it; then the build's own patches.
deballer() {
  local paquet=$1 destination=$2
  dpkg-source --require-strong-checksums -x "$cache/sources/$(dsc "$paquet").dsc" "$destination" \
    >"$destination.deballage.log" 2>&1 || { cat "$destination.deballage.log" >&2; exit 1; }
  local correctifs exclu exclus=()
  correctifs=$(grep -c "applying" "$destination.deballage.log" || true)
  [[ $correctifs -gt 0 ]] || { echo "windows: aucun correctif de Debian appliqué à $paquet" >&2; exit 1; }
  read -ra exclus <<<"${correctifs_exclus[$paquet]:-}"
  for ((i = ${#exclus[@]} - 1; i >= 0; i--)); do
    exclu=${exclus[i]}
    patch -R -p1 -s -d "$destination" <"$destination/debian/patches/$exclu" \
      || { echo "windows: $exclu ne se retire pas de $paquet" >&2; exit 1; }
  done
  echo "windows: $paquet $(version_debian "$paquet"), $((correctifs - ${#exclus[@]})) correctifs de Debian appliqués" \
       "${exclus[*]:+(laissés de côté : ${exclus[*]})}"
  local correctif
  while read -r correctif; do
    patch -p1 -s --forward --no-backup-if-mismatch -d "$destination" <"$correctif" \
      || { echo "windows: le correctif ${correctif#"$racine"/} ne s'applique pas à $paquet" >&2; exit 1; }
    echo "windows: $paquet, correctif de la construction appliqué : ${correctif##*/}"
  done < <(correctifs_propres "$paquet")
}

# The build's own patches to a source package, beside Debian's and applied
# after them, each saying why in its header: one path a line, in the order
# they apply, none for most packages.
correctifs_propres() { compgen -G "$racine/scripts/windows/correctifs/$1/*.patch" | LC_ALL=C sort || true; }
# Their text, in that order.
texte_correctifs_propres() { correctifs_propres "$1" | while read -r correctif; do cat "$correctif"; done; }

# Builds into a work folder ($travail) and moves the result into place only
# when whole, so that an interrupted build is never taken for a cached one.
# Each prefix names the source package it was built from, which the notices
# must name too.
# The time written into the DLLs' headers (the linker and strip read
# SOURCE_DATE_EPOCH) is the source package's own, as Debian's builds take it
# from the changelog: two builds of one version give the same bytes.
commencer() {
  travail=$cache/travail/$1
  debut_partie=$SECONDS
  rm -rf "$travail" "$2.partiel"
  mkdir -p "$travail" "$2.partiel"
  deballer "$3" "$travail/source"
  echo "$3 $(version_debian "$3")" >"$2.partiel/source-debian"
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$travail/source/debian/changelog" -S Timestamp)
  export SOURCE_DATE_EPOCH
}
finir() {
  mv "$1.partiel" "$1"
  retirer_autres "$1"
  rm -rf "$travail"
  echo "windows: $(basename "${1%-*}") construit en $(duree $((SECONDS - debut_partie)))"
}
echouer() { tail -n 40 "$@" >&2; exit 1; }

# The work folder's path, which the compilers would write into a library
# (source file names in messages and assertions), mapped to one that names
# no machine's cache nor user.
carte_prefixes() { echo "-ffile-prefix-map=$travail=/usr/src/tarvel-windows/$1"; }
