#!/usr/bin/env bash
# The Windows half of a release: the zip and the installer signed with
# Authenticode (every program and DLL before they are packed, then the
# installer), their SBOM, the detached signatures that give a rebuild the
# signed bytes again, and the winget manifests, into DOSSIER:
#
#   DOSSIER/tarvel-VERSION-win64.zip, .msi    the signed packages
#   DOSSIER/tarvel-VERSION-win64.cdx.json     their SBOM (the same files)
#   DOSSIER/authenticode/                     the detached signatures, one
#                                             per signed file, and the root
#                                             they are checked against
#   DOSSIER/winget/                           the version, installer and
#                                             default locale manifests
#
#   scripts/windows/publier.sh DOSSIER
#       with the key from the environment: TARVEL_AUTHENTICODE_PKCS12 (a
#       PKCS#12 file outside the clone), TARVEL_AUTHENTICODE_MOT_DE_PASSE, and
#       TARVEL_AUTHENTICODE_AC (the root of the certificate's chain, PEM);
#       TARVEL_URL_PUBLICATION, the folder where the installer will be
#       served, for the winget manifest
#   scripts/windows/publier.sh --cles-jetables DIR DOSSIER
#       with a throwaway root and certificate made for the run, as CI signs:
#       their certificates (PEM) are written into DIR, the keys go with the
#       run
#
# The packages are made from the build folder as it is (scripts/windows.sh,
# or scripts/windows/programme.sh, built it), rebuilt where it is out of date.
set -euo pipefail
source "$(dirname "$0")/../commun.sh"

usage() { echo "usage: $0 [--cles-jetables DIR] DOSSIER" >&2; exit 2; }
jetables=
if [[ ${1:-} == --cles-jetables ]]; then
  [[ $# -eq 3 ]] || usage
  jetables=$2
  shift 2
fi
[[ $# -eq 1 ]] || usage
dossier=$1

# cles_jetables DIR: a root and a code-signing certificate that it issued,
# RSA so that a signature at a fixed time is the same bytes at every run,
# valid for a month; the keys in a private folder of the run, outside the
# clone, the certificates also in DIR.
cles_jetables() {
  prive=$(mktemp -d)
  a_la_sortie retirer_cles
  (cd "$prive" && umask 077
   openssl req -x509 -newkey rsa:3072 -nodes -keyout autorite.cle -out autorite.pem -days 30 \
     -subj "/CN=tarvel, autorite jetable" -addext basicConstraints=critical,CA:TRUE \
     -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
   openssl req -newkey rsa:3072 -nodes -keyout signature.cle -out signature.csr \
     -subj "/CN=tarvel, signature jetable" 2>/dev/null
   openssl x509 -req -in signature.csr -CA autorite.pem -CAkey autorite.cle -days 30 \
     -set_serial "0x$(openssl rand -hex 16)" -out signature.pem \
     -extfile <(printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
                  extendedKeyUsage=codeSigning) 2>/dev/null
   openssl rand -hex 24 >mot-de-passe
   openssl pkcs12 -export -inkey signature.cle -in signature.pem -certfile autorite.pem \
     -passout file:mot-de-passe -out cle.p12)
  export TARVEL_AUTHENTICODE_PKCS12=$prive/cle.p12 TARVEL_AUTHENTICODE_AC=$prive/autorite.pem
  TARVEL_AUTHENTICODE_MOT_DE_PASSE=$(cat "$prive/mot-de-passe")
  export TARVEL_AUTHENTICODE_MOT_DE_PASSE
  mkdir -p "$1"
  cp "$prive/signature.pem" "$1/authenticode.pem"
  cp "$prive/autorite.pem" "$1/authenticode-autorite.pem"
}
retirer_cles() { rm -rf -- "$prive"; }

if [[ -n $jetables ]]; then
  installer_paquets "${paquets_cles_authenticode[@]}"
  cles_jetables "$jetables"
  # A trial's manifest points at a name that resolves nowhere (RFC 2606).
  : "${TARVEL_URL_PUBLICATION:=https://tarvel.invalid/publication}"
fi
for variable in TARVEL_AUTHENTICODE_PKCS12 TARVEL_AUTHENTICODE_MOT_DE_PASSE TARVEL_AUTHENTICODE_AC \
                TARVEL_URL_PUBLICATION; do
  [[ -n ${!variable+x} ]] || { echo "publier: $variable manque (ou --cles-jetables DIR pour un essai)" >&2; exit 1; }
done
unset TARVEL_AUTHENTICODE_DETACHEES

bash "$racine/scripts/windows/programme.sh" --paquets-seulement
bash "$racine/scripts/windows/publication.sh" "$TARVEL_URL_PUBLICATION"
mkdir -p "$dossier"
cp -r "$racine/build-windows/publication/." "$dossier/"
echo "publier: Windows dans $dossier"
