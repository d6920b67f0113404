#!/usr/bin/env bash
# The signed Windows release, checked and laid out in build-windows/publication/
# (scripts/windows/publier.sh copies it out): every signature of the zip's files
# and of the installer verified as Windows verifies one, against the root of
# the certificate's chain alone; a damaged copy refused; the winget manifests
# written from the installer and checked against it and the address it is
# served at, and forged manifests refused.
#
#   scripts/windows/publication.sh URL
#
# URL: the folder where the installer will be published, which the winget
# manifest names. Run after scripts/windows/programme.sh signed the packages,
# with the same key in the environment.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 URL" >&2; exit 2; }
url=${1%/}
signe_avec_la_cle || { echo "publication: il faut la clé qui a signé les paquets (TARVEL_AUTHENTICODE_PKCS12)" >&2; exit 1; }
dossier=$(paquet_deballe)
nom=$(basename "$dossier")
msi=$sortie/$nom.msi
publication=$sortie/publication
dossier_de_travail

etape "signatures Authenticode"
mapfile -t signes < <(executables "$dossier" | sed "s|^|$dossier/|")
signes+=("$msi")
for fichier in "${signes[@]}"; do
  verifier_signature "$fichier" || { echo "publication: signature refusée : ${fichier#"$sortie"/}" >&2; exit 1; }
done
echo "publication: ${#signes[@]} signatures vérifiées"
# The check must be able to fail: one byte changed in the program's code.
cp "$dossier/tarvel.exe" "$travail/abime.exe"
printf '\xff' | dd of="$travail/abime.exe" bs=1 seek=$(($(stat -c %s "$travail/abime.exe") / 2)) conv=notrunc status=none
if verifier_signature "$travail/abime.exe" 2>/dev/null; then
  echo "publication: la vérification accepte un tarvel.exe abîmé" >&2
  exit 1
fi

etape "manifestes winget"
winget() { /usr/bin/python3 "$racine/scripts/windows/winget.py" "$@"; }
adresse=$url/$nom.msi
rm -rf "$publication" && mkdir -p "$publication"
winget ecrire "$msi" "$adresse" "$publication/winget"
winget verifier "$publication/winget" "$msi" "$adresse"
# And refuses manifests that another installer, another server or another
# publisher would give: each one, made on a copy, must be refused.
winget falsifications "$publication/winget" "$msi" "$adresse"

etape "publication"
cp "$sortie/$nom.zip" "$msi" "$publication/"
# One SBOM for both packages, which hold the same files.
cp "$dossier/licences/tarvel.cdx.json" "$publication/$nom.cdx.json"
cp -r "$sortie/authenticode" "$publication/authenticode"
echo "publication: $publication"
