#!/usr/bin/env bash
# On demand, not in CI: builds OpenSSL, GNU libintl and libpq again, as
# another user (nobody), in a fresh cache in another folder of the machine,
# and compares what the packages take from them (their DLLs, and libpq's
# catalogues) with the cached builds: byte for byte as built, then stripped
# as the packaging step strips them. A DLL that differs as built but not
# stripped differs in its debug information alone, which no package carries.
#
#   scripts/windows.sh --reproductible-bibliotheques
#
# The fresh cache is seen by the build where every cache is, at one fixed
# path of the Debian 13 system: what a machine with its cache elsewhere, or
# a user other than root, would build. Qt is not built again (an hour).
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options
source "$racine/scripts/systemes.sh"

parties=(openssl libintl libpq)

prefixes_bibliotheques
declare -A reference=([openssl]=$openssl [libintl]=$libintl [libpq]=$libpq)
for nom in "${parties[@]}"; do
  [[ -d ${reference[$nom]} ]] || { echo "windows: $nom n'est pas dans le cache : lancez d'abord scripts/windows.sh" >&2; exit 1; }
done

neuf=$(mktemp -d /var/tmp/tarvel-autre-cache.XXXXXX)
retirer_neuf() { rm -rf "$neuf"; }
a_la_sortie retirer_neuf
mkdir "$neuf/maison" "$neuf/sources"
chown nobody:nogroup "$neuf" "$neuf/maison"

etape "${parties[*]} construits à nouveau par nobody, dans $neuf"
debut=$SECONDS
# The sources are the cache's, read only, mounted into the fresh one.
espace_de_montage bash -c '
  set -e
  neuf=$1 cache=$2
  shift 2
  mount --bind "$cache/sources" "$neuf/sources"
  mount -o remount,bind,ro "$neuf/sources"
  mount --rbind "$neuf" "$cache"
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$cache/maison" TARVEL_CACHE_WINDOWS="$cache" bash "$@"
' _ "$neuf" "$cache" "$racine/scripts/windows/bibliotheques.sh" "${parties[@]}" >"$neuf/journal" 2>&1 ||
  { tail -n 40 "$neuf/journal" >&2; exit 1; }
echo "windows: ${parties[*]} construits en $(duree $((SECONDS - debut)))"

# Stripped as cmake/Windows.cmake strips the packages' DLLs, at one time.
depouille() { SOURCE_DATE_EPOCH=0 "$cible-strip" --strip-all -o "$2" "$1"; }
ecart=0
for nom in "${parties[@]}"; do
  compares=0
  avant_prefixe=${reference[$nom]}
  apres_prefixe=$neuf/$(basename "$avant_prefixe")
  [[ -d $apres_prefixe ]] || { echo "windows: $nom n'a pas été construit à nouveau sous la même clé" >&2; exit 1; }
  while IFS= read -r -d '' fichier; do
    compares=$((compares + 1))
    avant=$avant_prefixe/$fichier
    apres=$apres_prefixe/$fichier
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
  done < <(cd "$avant_prefixe" && find bin share -type f \( -name '*.dll' -o -name '*.mo' \) -print0 2>/dev/null | sort -z)
  # A comparison of nothing proves nothing: each part has DLLs to compare.
  if (( compares == 0 )); then
    echo "windows: aucun fichier de $nom n'a été comparé" >&2
    ecart=1
  fi
done
exit "$ecart"
