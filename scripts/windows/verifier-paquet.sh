#!/usr/bin/env bash
# What a Windows package's folder (the unpacked zip, or the program as the
# installer laid it out) must hold, and nothing more:
#   - every DLL that one of its files imports is in the folder or is one that
#     a clean Windows 10 1809 holds, as Microsoft documents it
#     (scripts/windows/dll-windows-10-1809.txt): nothing may come from the
#     build machine, nor from what Wine holds and Windows does not;
#   - every DLL in it is loaded: imported by the program, by a Qt plugin
#     (which Qt loads from platforms/ and styles/) or by a DLL loaded so;
#   - no file carries debug information or a symbol table;
#   - no file names a folder of the build machine, nor any absolute
#     Unix-style folder (/usr/local/..., a library's default prefix), that
#     the program could read at run time: on Windows such a path names a
#     folder on the current drive, which any user may create;
#   - libpq's French catalogue is there, where the program points libpq;
#   - every notice is there, and the third-party notice names each DLL.
#
#   scripts/windows/verifier-paquet.sh DOSSIER
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 DOSSIER" >&2; exit 2; }
dossier=$1
liste_windows=$racine/scripts/windows/dll-windows-10-1809.txt
declare -A de_windows
while read -r dll _; do
  de_windows[${dll,,}]=1
done < <(grep -Ev '^(#|[[:space:]]*$)' "$liste_windows")
erreurs=0
erreur() { echo "paquet Windows (${dossier##*/}): $*" >&2; erreurs=1; }

mapfile -d '' binaires < <(cd "$dossier" && find . -iname '*.exe' -print0 -o -iname '*.dll' -print0)
[[ ${#binaires[@]} -gt 0 ]] || erreur "aucun programme"

# Paths let pass, each with its reason:
# - the compiler's own C++ headers (<array>, <optional>), named without a
#   suffix in libstdc++'s assertion messages;
# - GCC 14's libstdc++ looks for the system's time zone there, in its time
#   zone database (std::chrono::current_zone), which neither the program nor
#   Qt calls.
lus_a_aucun_moment='^/usr/lib/gcc/[^/]+/[^/]+/include/|^/etc/sysconfig/clock$|^/etc/timezone$|^/var/db/zoneinfo$'

declare -A imports
# An absolute Unix-style path starts at one of the folders a Unix root holds
# (the Filesystem Hierarchy Standard's, and the usual build roots); a slash
# between other letters is binary data, a Windows switch or a Qt resource.
unix_absolu="(^|[[:space:]\"'=(,;])/(usr|etc|var|opt|home|root|tmp|srv|lib|lib32|lib64|libx32|bin|sbin|mnt|media"
unix_absolu+="|proc|sys|dev|run|boot|nix|gnu|build|work)(/|\$)"
for fichier in "${binaires[@]}"; do
  fichier=${fichier#./}
  imports[$fichier]=$("$cible-objdump" -p "$dossier/$fichier" | sed -n 's/^\s*DLL Name: //p')
  while read -r dll; do
    [[ -z $dll || -n ${de_windows[${dll,,}]:-} ]] && continue
    if ! find "$dossier" -maxdepth 1 -iname "$dll" -print -quit | grep -q .; then
      erreur "$fichier importe $dll, ni dans le paquet ni parmi les DLL de Windows 10 1809 (${liste_windows#"$racine"/})"
    fi
  done <<<"${imports[$fichier]}"
  if "$cible-objdump" -h "$dossier/$fichier" | grep -q ' \.debug'; then
    erreur "$fichier porte des informations de débogage"
  fi
  if ! "$cible-objdump" -t "$dossier/$fichier" | grep -q '^no symbols'; then
    erreur "$fichier porte une table de symboles"
  fi
  # A source file's name in a message (the compiler's __FILE__) is read at no
  # time; any other path of the build machine could be, and so could any
  # absolute Unix-style folder (a library's default prefix, /usr/local).
  textes=$("$cible-strings" -a "$dossier/$fichier")
  while read -r chemin; do
    erreur "$fichier nomme un dossier de la machine de construction ou un dossier Unix absolu : $chemin"
  done < <({ grep -F -e "$cache" -e "$racine" <<<"$textes"; grep -E "$unix_absolu" <<<"$textes"; } | sort -u \
             | grep -vE '\.(c|h|cc|cpp)(:[0-9]+)?$' | grep -vE "$lus_a_aucun_moment" || true)
done

compgen -G "$dossier/locale/fr/LC_MESSAGES/libpq5-*.mo" >/dev/null || erreur "catalogue français de libpq absent"

# From what Windows and Qt load by themselves, through the imports.
declare -A charge
a_voir=()
for fichier in "${!imports[@]}"; do
  if [[ $fichier == *.exe || $fichier == platforms/* || $fichier == styles/* ]]; then
    a_voir+=("$fichier")
  fi
done
while [[ ${#a_voir[@]} -gt 0 ]]; do
  fichier=${a_voir[-1]}
  unset 'a_voir[-1]'
  [[ -n ${charge[$fichier]:-} ]] && continue
  charge[$fichier]=1
  while read -r dll; do
    for autre in "${!imports[@]}"; do
      [[ ${autre,,} == "${dll,,}" ]] && a_voir+=("$autre")
    done
  done <<<"${imports[$fichier]}"
done
for fichier in "${!imports[@]}"; do
  [[ -n ${charge[$fichier]:-} ]] || erreur "rien ne charge $fichier"
done

# Each notice, and a line that only its right text holds.
notices=(
  "licences/tarvel.txt|Permission is hereby granted, free of charge"
  "licences/README.txt|may replace the Qt DLLs"
  "licences/Qt/LGPL-3.0-only.txt|GNU LESSER GENERAL PUBLIC LICENSE"
  "licences/Qt/GPL-3.0-only.txt|Version 3, 29 June 2007"
  "licences/Qt/GPL-2.0-only.txt|Version 2, June 1991"
  "licences/Qt/BSD-3-Clause.txt|Redistributions in binary form must reproduce"
  "licences/Qt/third-party.txt|FreeType"
  "licences/PostgreSQL/COPYRIGHT.txt|PostgreSQL Global Development Group"
  "licences/PostgreSQL/other-notices.txt|src/port/snprintf.c"
  "licences/OpenSSL/LICENSE.txt|Apache License"
  "licences/gettext/COPYING.LIB.txt|GNU LESSER GENERAL PUBLIC LICENSE"
  "licences/MinGW-w64/gcc.txt|GCC RUNTIME LIBRARY EXCEPTION"
  "licences/MinGW-w64/GPL-3.txt|Version 3, 29 June 2007"
  "licences/MinGW-w64/mingw-w64.txt|winpthreads"
)
for notice in "${notices[@]}"; do
  fichier=${notice%%|*}
  if [[ ! -f $dossier/$fichier ]]; then
    erreur "notice absente : $fichier"
  elif ! grep -qF "${notice#*|}" "$dossier/$fichier"; then
    erreur "$fichier ne contient pas « ${notice#*|} »"
  fi
done
if [[ -f $dossier/licences/README.txt ]]; then
  for fichier in "${!imports[@]}"; do
    [[ $fichier == *.dll ]] || continue
    grep -qF "${fichier##*/}" "$dossier/licences/README.txt" \
      || erreur "licences/README.txt ne nomme pas $fichier"
  done
fi

exit "$erreurs"
