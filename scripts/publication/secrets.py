#!/usr/bin/python3
"""Whether a folder that is served holds a secret: every file under it
(through links too, as a web server follows them) is read as gpg reads
OpenPGP data, as a PEM file and as a PKCS#12 file, whatever its name.

    scripts/publication/secrets.py DOSSIER

Prints each secret found and fails (1) when there is one; 2 when a file
cannot be read, since a file that no one checked may hold one.
"""

import os
import re
import subprocess
import sys
import tempfile

# Any PEM private key: PKCS#8, encrypted or not, and the older RSA, EC, DSA
# and OpenSSH forms. OpenPGP's armour is gpg's to read.
PEM_PRIVE = re.compile(rb"-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----")

# What gpg --list-packets calls a secret key packet, primary or subkey,
# whether or not a passphrase protects it.
PAQUET_SECRET = re.compile(r"^:secret (?:sub )?key packet:", re.MULTILINE)

# A PKCS#12 file (RFC 7292), DER or BER: SEQUENCE { INTEGER 3, SEQUENCE {
# OBJECT pkcs7-data or pkcs7-signedData, ... } ... }. Its content is
# encrypted under a password that no check here knows: its shape is the
# sign, not what it holds.
OID_PKCS7 = bytes.fromhex("06092a864886f70d0107")
EXTENSIONS_PKCS12 = (".p12", ".pfx")


def longueur_der(octets, position):
    """The position after a DER/BER length field starting at position, or
    None when there is none."""
    if position >= len(octets):
        return None
    premier = octets[position]
    if premier < 0x80:
        return position + 1
    if premier == 0x80:  # BER's indefinite length
        return position + 1
    taille = premier & 0x7F
    if taille > 4:
        return None
    return position + 1 + taille


def forme_pkcs12(debut):
    if not debut.startswith(b"\x30"):
        return False
    position = longueur_der(debut, 1)
    if position is None or debut[position:position + 3] != b"\x02\x01\x03":
        return False
    position += 3
    if debut[position:position + 1] != b"\x30":
        return False
    position = longueur_der(debut, position + 1)
    if position is None:
        return False
    oid = debut[position:position + len(OID_PKCS7) + 1]
    return oid[:-1] == OID_PKCS7 and oid[-1:] in (b"\x01", b"\x02")


def paquets_openpgp(chemin, foyer):
    """gpg's listing of the file's packets; empty when gpg finds none."""
    resultat = subprocess.run(
        ["gpg", "--homedir", foyer, "--batch", "--no-tty", "--list-packets", "--", chemin],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        timeout=120, check=False)
    return resultat.stdout.decode("utf-8", "replace")


def secrets_du_fichier(chemin, foyer):
    with open(chemin, "rb") as fichier:
        contenu = fichier.read()
    trouves = []
    if PAQUET_SECRET.search(paquets_openpgp(chemin, foyer)):
        trouves.append("une clé secrète OpenPGP")
    if PEM_PRIVE.search(contenu):
        trouves.append("une clé privée PEM")
    if forme_pkcs12(contenu[:64]) or chemin.lower().endswith(EXTENSIONS_PKCS12):
        trouves.append("un fichier PKCS#12")
    return trouves


def fichiers(dossier):
    """Every file under dossier, each folder once however many links lead
    to it."""
    vus = set()
    for racine, dossiers, noms in os.walk(dossier, followlinks=True, onerror=erreur_de_lecture):
        reel = os.path.realpath(racine)
        if reel in vus:
            dossiers[:] = []
            continue
        vus.add(reel)
        for nom in noms:
            yield os.path.join(racine, nom)


def erreur_de_lecture(erreur):
    raise erreur


def main(arguments):
    if len(arguments) != 1:
        print("usage: secrets.py DOSSIER", file=sys.stderr)
        return 2
    dossier = arguments[0]
    if not os.path.isdir(dossier):
        print(f"secrets: {dossier} n'est pas un dossier", file=sys.stderr)
        return 2
    trouve = False
    with tempfile.TemporaryDirectory() as foyer:
        try:
            for chemin in fichiers(dossier):
                for secret in secrets_du_fichier(chemin, foyer):
                    print(f"secrets: {os.path.relpath(chemin, dossier)} tient {secret}", file=sys.stderr)
                    trouve = True
        except OSError as erreur:
            print(f"secrets: {erreur.filename} ne se lit pas ({erreur.strerror}) : "
                  "un fichier servi doit être vérifié", file=sys.stderr)
            return 2
        finally:
            subprocess.run(["gpgconf", "--homedir", foyer, "--kill", "all"],
                           stderr=subprocess.DEVNULL, check=False)
    return 1 if trouve else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
