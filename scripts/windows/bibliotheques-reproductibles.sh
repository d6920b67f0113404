#!/usr/bin/env bash
# On demand, not in CI: builds OpenSSL or libpq again, in a fresh cache where
# the other parts are the cached ones, and compares what the packages take
# from it (its DLLs, and libpq's catalogues) with the cached build: byte for
# byte as built, then stripped as the packaging step strips them. A DLL that
# differs as built but not stripped differs in its debug information alone,
# which names the work folder, and which no package carries.
#
#   scripts/windows.sh --reproductible-bibliotheques openssl|libpq
#
# OpenSSL's prefix is part of libpq's key: rebuilding OpenSSL rebuilds libpq
# too, and both are compared.
set -euo pipefail
source "$(dirname "$0")/commun.sh"

partie=${1:-libpq}
case $partie in
  openssl) parties=(openssl libpq); gardees=(qt libintl) ;;
  libpq) parties=(libpq); gardees=(qt openssl libintl) ;;
  *) echo "usage: $0 openssl|libpq" >&2; exit 2 ;;
esac
installer_paquets diffoscope-minimal

prefixes_bibliotheques
declare -A reference=([qt]=$qt [openssl]=$openssl [libintl]=$libintl [libpq]=$libpq)
for nom in "${parties[@]}" "${gardees[@]}"; do
  [[ -d ${reference[$nom]} ]] || { echo "windows: $nom n'est pas dans le cache : lancez d'abord scripts/windows.sh" >&2; exit 1; }
done

neuf=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-cache-neuf.XXXXXX")
retirer_neuf() { rm -rf "$neuf"; }
a_la_sortie retirer_neuf
ln -s "$cache/sources" "$neuf/sources"
for nom in "${gardees[@]}"; do
  ln -s "${reference[$nom]}" "$neuf/$(basename "${reference[$nom]}")"
done

etape "$partie construit à nouveau dans $neuf"
debut=$SECONDS
TARVEL_CACHE_WINDOWS=$neuf bash "$racine/scripts/windows/bibliotheques.sh" >"$neuf/journal" 2>&1 ||
  { tail -n 40 "$neuf/journal" >&2; exit 1; }
echo "windows: ${parties[*]} construit(s) en $(duree $((SECONDS - debut)))"
cache=$neuf prefixes_bibliotheques
declare -A nouveau=([openssl]=$openssl [libpq]=$libpq)

# Stripped as cmake/Windows.cmake strips the packages' DLLs, at one time.
depouille() { SOURCE_DATE_EPOCH=0 "$cible-strip" --strip-all -o "$2" "$1"; }
ecart=0
for nom in "${parties[@]}"; do
  while IFS= read -r -d '' fichier; do
    avant=${reference[$nom]}/$fichier
    apres=${nouveau[$nom]}/$fichier
    if cmp -s "$avant" "$apres"; then
      echo "windows: $nom/$fichier identique, octet pour octet"
    elif [[ $fichier == *.dll ]] && depouille "$avant" "$neuf/a.dll" && depouille "$apres" "$neuf/b.dll" \
         && cmp -s "$neuf/a.dll" "$neuf/b.dll"; then
      echo "windows: $nom/$fichier identique une fois dépouillé (il ne diffère que par ses informations de débogage)"
    else
      echo "windows: $nom/$fichier diffère :" >&2
      diffoscope --text - --text-color never --max-text-report-size 100000 "$avant" "$apres" >&2 || true
      ecart=1
    fi
  done < <(cd "${reference[$nom]}" && find bin share -type f \( -name '*.dll' -o -name '*.mo' \) -print0 2>/dev/null | sort -z)
done
exit "$ecart"
