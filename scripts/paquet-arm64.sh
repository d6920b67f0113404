#!/usr/bin/env bash
# Cross-builds the arm64 package of HEAD's commit for each Debian release
# that the lock makes packages for (or those named), each in a cached system
# of that release with arm64 as a foreign architecture
# (paquets_paquet_arm64, scripts/paquets.sh), by scripts/paquet.sh with
# TARVEL_ARCHITECTURE=arm64: dpkg-buildpackage -a arm64 with the cross and
# nocheck profiles, then lintian on the .changes, the package's files, its
# SBOM (arm64 in its purls, the cross compiler among its tools) and
# validators, then autopkgtest installs it and starts the program on a
# virtual display, under Debian 13's QEMU (scripts/emulation-arm64.sh),
# registered for the run. libpq-dev is not Multi-Arch, so the arm64 build cannot share
# the amd64 one's system. Each release's build is made in a clone of its
# own, build-arm64/debian-N/tarvel, its packages in its build-paquet/; then
# scripts/reproductible.sh --debian-seulement builds it again there, from a
# second clone, and compares them byte for byte.
#   scripts/paquet-arm64.sh [--construire-seulement] [12|13...]
# --construire-seulement: the packages and SHA256SUMS alone, unchecked, not
# built again.
# TARVEL_REVISION_DEBIAN and SOURCE_DATE_EPOCH pass on as scripts/paquet.sh
# reads them.
set -euo pipefail
source "$(dirname "$0")/emulation-arm64.sh"

if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=CI,TARVEL_VERROU,TARVEL_REVISION_DEBIAN,SOURCE_DATE_EPOCH -- "$0" "$@"
fi

options_paquet=()
if [[ ${1:-} == --construire-seulement ]]; then
  options_paquet=(--construire-seulement)
  shift
fi
declare -a releases
liste_du_verrou releases releases paquet
choisies=("$@")
[[ $# -gt 0 ]] || choisies=("${releases[@]}")
for version in "${choisies[@]}"; do
  [[ " ${releases[*]} " == *" $version "* ]] ||
    { echo "usage: $0 [--construire-seulement] [$(IFS='|'; echo "${releases[*]}")...]" >&2; exit 2; }
done
fixer_epoque
sortie=$racine/build-arm64
if [[ ${#options_paquet[@]} -eq 0 ]]; then
  emuler_arm64 "$sortie/qemu"
fi

# construire_pour VERSION: in a subshell of its own, so that the system's
# lock, held from systeme_en_cache on, is let go once its build ends.
construire_pour() {
  local version=$1 clone=$sortie/debian-$1/tarvel debut=$SECONDS variables=()
  rm -rf -- "$clone"
  cloner_le_clone "$clone" -q --no-hardlinks
  # The SBOM's check library that this clone installed from its lock, so
  # that the system needs Debian's node alone, not its npm.
  if bibliotheque_sbom_installee; then
    cp -a -- "$outils_sbom/node_modules" "$clone/scripts/sbom/"
  fi
  systeme_en_cache "$version" "${paquets_paquet_arm64[@]}"
  variables=(--env TARVEL_ARCHITECTURE=arm64 --env SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH")
  [[ -z ${TARVEL_REVISION_DEBIAN:-} ]] || variables+=(--env TARVEL_REVISION_DEBIAN="$TARVEL_REVISION_DEBIAN")
  dans_systeme "$systeme" --lier "$clone" /usr/src/tarvel "${variables[@]}" \
    bash /usr/src/tarvel/scripts/paquet.sh "${options_paquet[@]}"
  if [[ ${#options_paquet[@]} -eq 0 ]]; then
    dans_systeme "$systeme" --lier "$clone" /usr/src/tarvel "${variables[@]}" \
      bash /usr/src/tarvel/scripts/reproductible.sh --debian-seulement
  fi
  echo "paquet-arm64: Debian $version en $(duree $((SECONDS - debut))) ($(nproc) processeurs) :" \
       "$(cut -d' ' -f3 "$clone/build-paquet/SHA256SUMS")"
}

for version in "${choisies[@]}"; do
  (construire_pour "$version")
done
