#!/usr/bin/env bash
# The zip unpacked at the root of a drive, as a user may unpack it, under
# Wine: the program starts from X:\tarvel-VERSION-win64\ (X: a drive of the
# test's own, in a copy of the Wine prefix), where whoever can write the
# drive's root has planted what Qt would take for an installation of its own
# above the program's folder: an empty lib\libQt6Core.a, which made Qt take
# the drive's root for its prefix, and copies of the shipped plugins in
# plugins\platforms and plugins\styles. The program then makes one TLS
# connection (sslmode=require) to a throwaway server, on a database that the
# server opens to TLS alone, from the tarvel.ini beside it: libpq starts
# OpenSSL then, which reads its configuration from the OPENSSLDIR built in.
# Wine's traces of the program's process (+loaddll, +file), from its start
# to the connection's end, must show it loading, opening and listing nothing
# outside its own folder but these, each one that only an administrator,
# or the user himself, can write:
#   - C:\windows, Windows' folder, and the libraries' built-in folders
#     (their recipes' dossiers_PARTIE: OpenSSL's OPENSSLDIR, libpq's and
#     libintl's), each of which must lie in C:\Program Files: both written
#     by administrators alone,
#     https://learn.microsoft.com/en-us/windows/win32/dxtecharts/user-account-control-for-game-developers
#     ("File access as a standard user");
#   - the user's profile, his own, which other users cannot write,
#     https://learn.microsoft.com/en-us/windows/desktop/DxTechArts/gaming-with-least-privileged-user-accounts
#     ("File access for least-privileged user accounts");
#   - the fonts that Wine's GDI reads from the system's /usr/share, where
#     Windows reads C:\windows\Fonts;
# and its platform plugin loaded from its own folder. Every path read
# outside its folder is listed, with the folder that admits it.
#
# Qt's search of hwdata's pnp.ids, on a screen's EDID, is not reached under
# Wine, whose SetupDiOpenDeviceInterfaceW is a stub: Qt never gets an EDID
# there. scripts/windows/verifier-paquet.sh refuses the path in the DLLs.
#
#   scripts/windows/essai-racine.sh DOSSIER_DU_ZIP
#
# Run by scripts/windows/suites.sh on a virtual display, with its Wine set-up.
set -euo pipefail
source "$(dirname "$0")/commun.sh"
entrer_dans_systeme_windows "$@"

[[ $# -eq 1 ]] || { echo "usage: $0 DOSSIER_DU_ZIP" >&2; exit 2; }
zip=$(readlink -f "$1")
nom=$(basename "$zip")
titre="Testeur de connexion PostgreSQL"

echec() { echo "essai-racine : $*" >&2; exit 1; }

prefixe_d_essai

lecteur=$travail/lecteur
mkdir -p "$lecteur"/{lib,plugins/platforms,plugins/styles}
cp -r "$zip" "$lecteur/"
: >"$lecteur/lib/libQt6Core.a"
cp "$zip/platforms/qwindows.dll" "$lecteur/plugins/platforms/"
cp "$zip/styles/qmodernwindowsstyle.dll" "$lecteur/plugins/styles/"
for lettre in x w v u t s r q p o n m; do
  [[ -e $WINEPREFIX/dosdevices/$lettre: ]] || break
done
ln -s "$lecteur" "$WINEPREFIX/dosdevices/$lettre:"
dossier_w="${lettre^^}:\\$nom"
profil=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
[[ $profil == [A-Z]:\\* ]] || echec "profil de l'utilisateur introuvable : $profil"

# The throwaway server, and the user's settings beside the program: its
# database for TLS alone, so that a session there is a TLS one.
demarrer_serveur_jetable "$travail/serveur"
(umask 077
 printf '[general]\r\nip=%s\r\nport=%s\r\nnomBase=%s\r\nnomUtilisateur=%s\r\nmotDePasse=%s\r\n' \
   "$PGJ_HOTE" "$PGJ_PORT" "$PGJ_BASE_TLS" "$PGJ_UTILISATEUR" "$PGJ_MOT_DE_PASSE" >"$lecteur/$nom/tarvel.ini")
# sessions_tls: the sessions that the server counted on that database.
sessions_tls() {
  en_proprietaire "$(dossier_bin_postgres)/psql" -X -A -t -h "$PGJ_SOCKETS" -p "$PGJ_PORT" -U postgres -d postgres \
    -c "SELECT sessions FROM pg_stat_database WHERE datname = '$PGJ_BASE_TLS'"
}
avant=$(sessions_tls) || echec "le serveur jetable ne dit pas ses sessions"

# As Explorer starts it: in its own folder, with the native platform and no
# folder of the build's on its path; libpq asked for TLS, whatever the
# server offers, and no other PG* variable of the caller's.
vider_environnement_pg
env -u WINEQT_QPA_PLATFORM -u WINEQT_FORCE_STDERR_LOGGING -u WINEPATH WINEDEBUG=+pid,+loaddll,+file PGSSLMODE=require \
  wine start /d "$dossier_w" "$dossier_w\\tarvel.exe" 2>"$travail/trace" >/dev/null
fenetre=$(timeout 60 xdotool search --sync --onlyvisible --name "^$titre\$" | head -n 1) || true
[[ -n $fenetre ]] || echec "la fenêtre « $titre » n'apparaît pas"
presser_tester "$fenetre"
for _ in $(seq 1 300); do
  (($(sessions_tls) > avant)) && break
  sleep 0.1
done
(($(sessions_tls) > avant)) || echec "le programme n'a pas ouvert de session TLS sur $PGJ_BASE_TLS"
# What the connection's end and the event loop read after it.
sleep 2
wineserver -k

python3 - "$travail/trace" "$dossier_w" "$profil" "$(dossiers_construits)" <<'FIN'
import ntpath, re, sys

trace, dossier, profil, construits = sys.argv[1:]
PROGRAMMES = r"C:\Program Files"
# The libraries' built-in folders ("NAME=C:/folder", a blank escaped for
# make, or empty for none), each one in the folder of installed programs.
construits = [ntpath.normpath(v.split("=", 1)[1].replace("\\ ", " ")) for v in construits.splitlines()
              if v.split("=", 1)[1]]
hors = [c for c in construits if not (c.lower() + "\\").startswith(PROGRAMMES.lower() + "\\")]
if hors:
    sys.exit("essai-racine : dossiers des bibliothèques hors de " + PROGRAMMES + " : " + ", ".join(hors))
# The places the program may read besides its own folder, each one that
# only an administrator, or the user himself, can write (the header says
# where Microsoft says so), and the fonts that Wine's GDI reads from the
# build system, in place of Windows' Fonts folder.
permis = [dossier, r"C:\windows", *construits, profil, r"Z:\usr\share\wine", r"Z:\usr\share\fonts"]

def dos(chemin):
    """A path as Wine's trace prints it, as a normalised DOS path, or None
    for a pipe or a device."""
    chemin = chemin.replace("\\\\", "\\")
    for prefixe in ("\\??\\", "\\\\?\\"):
        if chemin.startswith(prefixe):
            chemin = chemin[len(prefixe):]
    if chemin.startswith(("\\\\.\\", "pipe\\", "\\Device\\")) or chemin.upper() in ("CONIN$", "CONOUT$", "NUL"):
        return None
    if not re.match(r"[A-Za-z]:", chemin) and not chemin.startswith("\\\\"):
        chemin = ntpath.join(dossier, chemin)
    return ntpath.normpath(chemin)

def dedans(chemin, racine):
    chemin, racine = chemin.lower(), racine.lower().rstrip("\\")
    return chemin == racine or chemin.startswith(racine + "\\")

def unix_en_dos(dossier_unix, relatif):
    trouve = re.search(r"/dosdevices/([a-z]):(/.*)?$", dossier_unix)
    if not trouve:
        return dossier_unix + "/" + relatif.replace("\\\\", "/")
    return dos(f"{trouve.group(1).upper()}:{(trouve.group(2) or '').replace('/', chr(92))}\\{relatif}")

lignes = open(trace, encoding="utf-8", errors="replace").read().splitlines()
programme = next((l.split(":", 1)[0] for l in lignes
                  if re.search(r'trace:loaddll:\w+ Loaded L"' + re.escape(dossier.replace("\\", "\\\\"))
                               + r'\\\\tarvel\.exe"', l, re.I)), None)
if programme is None:
    sys.exit("essai-racine : la trace ne montre pas tarvel.exe chargé depuis " + dossier)

charges, lus, illisibles = set(), set(), []
for ligne in lignes:
    if not ligne.startswith(programme + ":"):
        continue
    if m := re.search(r'trace:loaddll:\w+ Loaded L"((?:[^"\\]|\\.)*)"', ligne):
        charges.add(dos(m.group(1)))
    elif m := re.search(r'trace:file:RtlDosPathNameToNtPathName_U_WithStatus \(L"((?:[^"\\]|\\.)*)"', ligne):
        lus.add(dos(m.group(1)))
    elif m := re.search(r'trace:file:NtCreateFile .* name=L"((?:[^"\\]|\\.)*)" objattr=\w+ root=\(nil\)', ligne):
        lus.add(dos(m.group(1)))
    elif "trace:file:nt_to_unix_file_name" in ligne:
        if m := re.search(r'L"((?:[^"\\]|\\.)*)" -> "', ligne):
            lus.add(dos(m.group(1)))
        elif m := re.search(r'L"((?:[^"\\]|\\.)*)" not found in "([^"]*)"', ligne):
            lus.add(unix_en_dos(m.group(2), m.group(1)))
        else:
            illisibles.append(ligne)
charges.discard(None)
lus.discard(None)

erreurs = [f"ligne de trace illisible : {l}" for l in illisibles]
erreurs += [f"a chargé {c}" for c in sorted(charges) if not any(dedans(c, p) for p in permis)]
erreurs += [f"a ouvert ou listé {c}" for c in sorted(lus - charges) if not any(dedans(c, p) for p in permis)]
plateforme = ntpath.join(dossier, "platforms", "qwindows.dll").lower()
if plateforme not in {c.lower() for c in charges}:
    erreurs.append(f"n'a pas chargé {plateforme}, sa plateforme")
for erreur in erreurs:
    print(f"essai-racine : tarvel.exe {erreur}", file=sys.stderr)
if erreurs:
    sys.exit(1)
for chemin in sorted((lus | charges), key=str.lower):
    if not dedans(chemin, dossier):
        admis = next(p for p in permis if dedans(chemin, p))
        print(f"essai-racine : lu {chemin} (admis par {admis})")
print(f"essai-racine : {len(lus | charges)} chemins lus, aucun hors de {dossier} et de ceux que seuls"
      " un administrateur ou l'utilisateur écrivent")
FIN
