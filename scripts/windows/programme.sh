#!/usr/bin/env bash
# The program and its suites for Windows, against the cached libraries; the
# zip (build-windows/tarvel-VERSION-win64.zip) with the third-party notices
# and the SBOM, checked as a user gets it; the installer of the same files
# (build-windows/tarvel-VERSION-win64.msi); SHA256SUMS beside them. Every time
# stamp in them is SOURCE_DATE_EPOCH's (the last commit's unless set).
#
#   scripts/windows/programme.sh [--paquets-seulement]
#
# --paquets-seulement: the program and its packages alone, unchecked, as
# scripts/reproductible.sh builds them again to compare them with the first.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"
charger_options

seulement_paquets=
suites=ON
options_suites=(-DTARVEL_TESTS=ON -DTARVEL_BENCH=ON)
if [[ ${1:-} == --paquets-seulement ]]; then
  seulement_paquets=1
  suites=OFF
  options_suites=(-DTARVEL_TESTS=OFF -DTARVEL_BENCH=OFF)
  # A folder that the whole build configured keeps its suites: a signed
  # release is packed from it (scripts/windows/publier.sh), and the suites
  # then run on what that packed.
  if [[ -f $construction/CMakeCache.txt ]]; then options_suites=(); fi
fi
prefixes_bibliotheques
fixer_epoque
epoque_du_dossier "$construction"

# ecrire_sbom DOSSIER SORTIE: the packages' SBOM, from the files of DOSSIER,
# the libraries' prefixes they come from and the notices' records of the code
# from other projects in Qt's DLLs (scripts/sbom/sbom.py).
ecrire_sbom() {
  local runtime=() correctifs=() prefixes=() dll paquet correctif ligne partie version=${nom#tarvel-}
  for dll in "${dll_runtime_mingw[@]}"; do
    runtime+=(--runtime "$("$cible-g++-posix" -print-file-name=$dll)")
  done
  # Debian's patches that the build takes back, and its own applied after them.
  for paquet in "${!correctifs_exclus[@]}"; do
    correctifs+=(--exclus "$paquet=${correctifs_exclus[$paquet]}")
  done
  for paquet in "${sources_debian[@]}"; do
    while read -r correctif; do
      correctifs+=(--propre "$paquet=$correctif")
    done < <(correctifs_propres "$paquet")
  done
  # The parts in the lock's order, which the SBOM lists them in.
  for ligne in "${parties_verrouillees[@]}"; do
    partie=${ligne%%$'\t'*}
    prefixes+=(--prefixe "${!partie}")
  done
  TARVEL_VERSION=${version%-win64} \
    python3 "$racine/scripts/sbom/sbom.py" windows "$1" "$2" --sources "$cache/sources" \
      --attributions-qt "$1/licences/Qt/third-party.json" \
      "${prefixes[@]}" "${runtime[@]}" "${correctifs[@]}"
}

# zipper DOSSIER NOM ARCHIVE: DOSSIER/NOM packed, every entry in the order of
# its path's bytes, dated SOURCE_DATE_EPOCH (zip's times have no time zone:
# the epoch's UTC time), with fixed attributes and no extra field, so that the
# same files give the same zip, whoever packs them and wherever.
zipper() {
  rm -f "$3"
  python3 - "$1" "$2" "$3" <<'FIN'
import os, pathlib, sys, time, zipfile
dossier, nom, archive = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
# zip cannot date a file before 1980.
date = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
chemins = sorted((p for p in (dossier / nom).rglob("*") if p.is_file()),
                 key=lambda p: p.relative_to(dossier).as_posix().encode())
with zipfile.ZipFile(archive, "x") as zip_:
    for chemin in chemins:
        entree = zipfile.ZipInfo(chemin.relative_to(dossier).as_posix(), date)
        entree.create_system = 3
        entree.external_attr = 0o100644 << 16
        entree.compress_type = zipfile.ZIP_DEFLATED
        zip_.writestr(entree, chemin.read_bytes(), compresslevel=9)
FIN
}

# sommes_windows NOM: the packages' digests beside them.
sommes_windows() {
  (cd "$sortie" && sha256sum "$1.zip" "$1.msi" >SHA256SUMS)
}

# Each part's prefix, "PARTIE=PREFIXE" in a CMake list, which
# cmake/Windows.cmake installs the recipes' files from.
prefixes_pour_cmake() {
  local partie liste=()
  for partie in "${parties_windows[@]}"; do liste+=("$partie=${!partie}"); done
  (IFS=';'; echo "${liste[*]}")
}

etape "programme$([[ $suites == ON ]] && echo " et suites")"
# CMake keeps the toolchain file that a build folder was first configured
# with: a folder configured against another Qt (built from other sources or
# switches, and removed since) is configured afresh.
qt_configure=$construction/qt-configure
frais=()
[[ $(cat "$qt_configure" 2>/dev/null) == "$qt" ]] || frais=(--fresh)
cmake "${frais[@]}" -S "$racine" -B "$construction" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$chaine" \
  -DCMAKE_BUILD_TYPE=Release -DTARVEL_WERROR="$(option_werror)" \
  "${options_suites[@]}" \
  -DPostgreSQL_INCLUDE_DIR="$libpq/include" -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a" \
  -DTARVEL_LICENCES_WINDOWS="$sortie/licences" -DTARVEL_BIBLIOTHEQUES_WINDOWS="$(prefixes_pour_cmake)" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
echo "$qt" >"$qt_configure"
cmake --build "$construction" --parallel "$(nproc)"

etape "archive"
bash "$racine/scripts/windows/notices.sh" "$sortie/licences"
# What the notice names must be what was built: a library rebuilt from a newer
# Debian version with an old notice would misstate the package.
for partie in "${parties_windows[@]}"; do
  read -r paquet version <"${!partie}/source-debian"
  grep -qF "Debian source package $paquet, version $version, with Debian's patches applied" \
    "$sortie/licences/README.txt" \
    || { echo "windows: licences/README.txt ne nomme pas $paquet $version, la version construite" >&2; exit 1; }
done
# The package's files as CMake installs them, every program and DLL stripped:
# strip writes SOURCE_DATE_EPOCH into each PE header, as the linker does.
nom=$(sed -n 's/^TARVEL_PAQUET_WINDOWS:INTERNAL=//p' "$construction/CMakeCache.txt")
paquet=$construction/paquet/$nom
rm -rf "$construction/paquet"
cmake --install "$construction" --prefix "$paquet" --strip >/dev/null
# Signed, when a key or a release's detached signatures are given
# (scripts/windows/signature.sh), before the SBOM takes their digests and the
# zip and the installer take them.
authentifier_dossier "$paquet" "$nom"
ecrire_sbom "$paquet" "$paquet/licences/tarvel.cdx.json"
archive=$sortie/$nom.zip
zipper "$construction/paquet" "$nom" "$archive"
# The suites start the program from the unpacked archive, so that they run
# what a user gets, not what the build folder happens to hold.
rm -rf "$construction/archive" && unzip -q "$archive" -d "$construction/archive"

if [[ -n $seulement_paquets ]]; then
  bash "$racine/scripts/windows/installeur.sh" "$(paquet_deballe)" "${archive%.zip}.msi"
  extraire_signatures "$paquet" "$nom" "${archive%.zip}.msi" "$sortie/authenticode"
  sommes_windows "$nom"
  exit 0
fi

etape "SBOM"
verifier_sbom "$(paquet_deballe)/licences/tarvel.cdx.json" --dossier "$(paquet_deballe)" \
  --notices "$(paquet_deballe)/licences/README.txt" --attributions "$(paquet_deballe)/licences/Qt/third-party.json"

etape "ressources de tarvel.exe"
# The icon, the manifest (common controls 6, UTF-8 as the ANSI code page) and
# the French version block, as the zip's program carries them; a GUI program,
# so that no console opens beside it.
exe=$(paquet_deballe)/tarvel.exe
textes=$("$cible-strings" -el "$exe")
for attendu in MAINICON 040C04E4 "Utilitaire de test d'une connexion PostgreSQL"; do
  grep -qF "$attendu" <<<"$textes" || { echo "windows: absent de tarvel.exe : $attendu" >&2; exit 1; }
done
manifeste=$("$cible-strings" "$exe")
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifeste"
grep -q '<activeCodePage [^>]*>UTF-8</activeCodePage>' <<<"$manifeste"
entete=$("$cible-objdump" -p "$exe")
grep -q 'Subsystem.*Windows GUI' <<<"$entete"

etape "contenu de l'archive"
bash "$racine/scripts/windows/verifier-paquet.sh" "$(paquet_deballe)"

etape "installeur"
bash "$racine/scripts/windows/installeur.sh" "$(paquet_deballe)" "${archive%.zip}.msi"
extraire_signatures "$paquet" "$nom" "${archive%.zip}.msi" "$sortie/authenticode"
sommes_windows "$nom"
echo "windows: $archive ${archive%.zip}.msi"
