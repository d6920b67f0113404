#!/usr/bin/env bash
# The program and its suites for Windows, against the cached libraries; the
# zip (build-windows/tarvel-VERSION-win64.zip) with the third-party notices,
# checked as a user gets it; the installer of the same files
# (build-windows/tarvel-VERSION-win64.msi).
set -euo pipefail
source "$(dirname "$0")/commun.sh"

installer_paquets zip unzip qt6-translations-l10n
prefixes_bibliotheques

etape "programme et suites"
cmake -S "$racine" -B "$construction" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$chaine" \
  -DCMAKE_BUILD_TYPE=Release -DTARVEL_WERROR="$(option_werror)" -DTARVEL_BENCH=ON \
  -DPostgreSQL_INCLUDE_DIR="$libpq/include" -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a" \
  -DTARVEL_LICENCES_WINDOWS="$sortie/licences" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build "$construction" --parallel "$(nproc)"

etape "archive"
bash "$racine/scripts/windows/notices.sh" "$sortie/licences"
# What the notice names must be what was built: a library rebuilt from a newer
# Debian version with an old notice would misstate the package.
for prefixe in "$qt" "$openssl" "$libintl" "$libpq"; do
  read -r paquet version <"$prefixe/source-debian"
  grep -qF "Debian source package $paquet, version $version, with Debian's patches applied" \
    "$sortie/licences/README.txt" \
    || { echo "windows: licences/README.txt ne nomme pas $paquet $version, la version construite" >&2; exit 1; }
done
(cd "$construction" && cpack -G ZIP >/dev/null)
archive=$sortie/$(basename "$construction"/tarvel-*-win64.zip)
mv "$construction"/tarvel-*-win64.zip "$archive"
# The suites start the program from the unpacked archive, so that they run
# what a user gets, not what the build folder happens to hold.
rm -rf "$construction/archive" && unzip -q "$archive" -d "$construction/archive"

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
preparer_wine
bash "$racine/scripts/windows/verifier-paquet.sh" "$(paquet_deballe)" "$WINEPREFIX/drive_c/windows/system32"

etape "installeur"
bash "$racine/scripts/windows/installeur.sh" "$(paquet_deballe)" "${archive%.zip}.msi"
echo "windows: $archive ${archive%.zip}.msi"
