#!/usr/bin/env bash
# The licences and notices that the Windows packages (zip and installer) carry
# for the code they ship beside tarvel's own: each part built for Windows,
# whose recipe (scripts/windows/recettes/) copies its licences and writes its
# section, and the MinGW-w64 runtime. Each text comes from the sources the
# build used: the Debian source packages in the cache, and the Debian
# packages of the toolchain. README.txt says what was built, from which
# Debian version, with which switches, where the corresponding source is,
# how to rebuild it, and with which tools: the build system's packages, at
# their versions, as the SBOM names them (scripts/sbom/sbom.py outils
# windows).
#
#   scripts/windows/notices.sh DOSSIER
#
# The folder is written again only when something it is made from changed.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options

[[ $# -eq 1 ]] || { echo "usage: $0 DOSSIER" >&2; exit 2; }
dossier=$1

version_amont() { local v=${1#*_}; v=${v%-*}; echo "${v%+*}"; }
# The Debian package that holds a file, and its source package and version.
paquet_du_fichier() { dpkg -S "$1" | head -n 1 | cut -d: -f1; }
source_de() { dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"; }

runtime=()
for dll in "${dll_runtime_mingw[@]}"; do
  runtime+=("$(readlink -f "$("$cible-g++-posix" -print-file-name=$dll)")")
done
paquet_gcc=$(paquet_du_fichier "${runtime[0]}")
paquet_mingw=$(paquet_du_fichier "${runtime[2]}")
outils=$(python3 "$racine/scripts/sbom/sbom.py" outils windows)

# recette_et_fichiers_lus PARTIE: its recipe's text, its notice with it,
# and the tree's files that it reads.
recette_et_fichiers_lus() {
  local -n fichiers_lus="fichiers_lus_$1"
  cat "$racine/scripts/windows/recettes/$1.sh" "${fichiers_lus[@]/#/$racine/}"
}
empreinte_notices=$(empreinte "$( { cat "$0" "$racine/scripts/windows/recettes.sh"
  for partie in "${parties_windows[@]}"; do recette_et_fichiers_lus "$partie"; done
  for paquet in "${sources_debian[@]}"; do source_construite "$paquet"; done
  source_de "$paquet_gcc"; source_de "$paquet_mingw"; echo "$outils"; } )")
if [[ -d $dossier && $(cat "$dossier.empreinte" 2>/dev/null) == "$empreinte_notices" ]]; then
  exit 0
fi

dossier_de_travail
sortie=$travail/licences
mkdir -p "$sortie/MinGW-w64"

# --- Each part's licences, as its recipe copies them from its sources.
for partie in "${parties_windows[@]}"; do
  dossier_notices="notices_$partie"
  mkdir -p "$sortie/${!dossier_notices}"
  "licences_$partie" "$sortie/${!dossier_notices}"
done

# --- MinGW-w64: Debian's records of the packages the runtime DLLs come from;
# GCC's names the GPL, given here in full.
cp "/usr/share/doc/$paquet_gcc/copyright" "$sortie/MinGW-w64/gcc.txt"
cp "/usr/share/doc/$paquet_mingw/copyright" "$sortie/MinGW-w64/mingw-w64.txt"
cp /usr/share/common-licenses/GPL-3 "$sortie/MinGW-w64/GPL-3.txt"

# --- What was built from what.
read -r gcc_source gcc_version < <(source_de "$paquet_gcc")
read -r mingw_source mingw_version < <(source_de "$paquet_mingw")
liste() { printf '    %s\n' "$@"; }
titre() { printf '%s\n%s' "$1" "${1//?/-}"; }
instantane() { echo "https://snapshot.debian.org/package/$1/$2/"; }
# propres PAQUET DOSSIER: the build's own patches to PAQUET, part of the
# corresponding source, copied into the part's notices folder DOSSIER and
# named below its Source lines; nothing for a part that has none.
propres() {
  local correctifs=()
  mapfile -t correctifs < <(correctifs_propres "$1")
  [[ ${#correctifs[@]} -gt 0 ]] || return 0
  mkdir -p "$sortie/$2/correctifs"
  cp "${correctifs[@]}" "$sortie/$2/correctifs/"
  printf '\nThen the build'"'"'s own patches, in %s/correctifs/, applied in this order\n(patch -p1), each saying why in its header:\n' "$2"
  liste "${correctifs[@]##*/}"
}
# The release the lock takes the package from.
publication() { echo "taken from Debian's \"$(verrou release "${release_de_source[$1]}" Nom-De-Code)\" release"; }
# Each part's section, as its recipe writes it, from the program down.
notices_des_parties() {
  local i
  for ((i = ${#parties_windows[@]} - 1; i >= 0; i--)); do
    ((i == ${#parties_windows[@]} - 1)) || printf '\n\n'
    "notice_${parties_windows[i]}"
  done
}
cat >"$sortie/README.txt" <<FIN
Third-party software in tarvel for Windows
==========================================

tarvel itself is under the MIT licence (tarvel.txt). Beside it, this package
holds software from other projects, each under its own licence. Qt, libpq,
OpenSSL and GNU libintl were built from Debian's source packages (each part
below names the release it was taken from, a stable one with its updates and
security suites), unpacked with dpkg-source so that Debian's own patches,
security fixes among them, were applied, with Debian $(cut -d. -f1 /etc/debian_version)'s MinGW-w64
cross-compiler (its version, and every other tool's, under "Build tools" at
the end).

The MinGW-w64 runtime DLLs are Debian's own builds, as its packages install
them. The corresponding source of each part is Debian's source package named
below: on a Debian system with that release's source entries,
"apt-get source NAME=VERSION"; anywhere, Debian's
permanent archive at the address given.


$(notices_des_parties)


MinGW-w64 runtime
-----------------
Files: libstdc++-6.dll, libgcc_s_seh-1.dll (GCC's runtime libraries),
libwinpthread-1.dll (winpthreads); the start-up code that the compiler puts
in every .exe and .dll.
Licences: GCC's runtime libraries are under the GNU GPL version 3
(MinGW-w64/GPL-3.txt) with the GCC Runtime Library Exception version 3.1,
both as Debian records them in MinGW-w64/gcc.txt; winpthreads and the
MinGW-w64 start-up code under the licences in MinGW-w64/mingw-w64.txt
(Debian's record of mingw-w64). Paths under /usr/share/common-licenses in
those records name texts of a Debian system.

Sources: Debian source packages $gcc_source, version $gcc_version
    $(instantane "$gcc_source" "$gcc_version")
and $mingw_source, version $mingw_version
    $(instantane "$mingw_source" "$mingw_version")
The DLLs are those of Debian's binary packages $paquet_gcc
and $paquet_mingw.


$(titre "Build tools")
The packages of the Debian $(cut -d. -f1 /etc/debian_version) system that built this package, at their
versions, as Debian's .buildinfo files record a build's tools: a rebuild
with other versions cannot be expected to give the same bytes. The SBOM
(tarvel.cdx.json) names the same packages, in its formulation.

$(sed 's/^/    /' <<<"$outils")
FIN

rm -rf "$dossier" "$dossier.empreinte"
mkdir -p "$(dirname "$dossier")"
mv "$sortie" "$dossier"
echo "$empreinte_notices" >"$dossier.empreinte"
