# Qt, qtbase alone: Qt Core, Qt Gui, Qt Widgets and the two plugins the
# window loads. A recipe (scripts/windows/recettes.sh says what one defines).
# Sourced, not run.
# Its data is read by name (scripts/windows/commun.sh, recette.sh).
# shellcheck shell=bash disable=SC2034
# What its build reads of the pipeline ($travail, $cible, $cache, $racine, the
# toolchain file, the prefixes of the parts it is built against, the lock's
# fields) is set by scripts/windows/recettes.sh and commun.sh, which run it:
# shellcheck disable=SC2154 # set by the sourcing pipeline, which this file cannot name

titre_qt="Qt (qtbase)"
licence_qt="LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only"
notices_qt=Qt
dependances_qt=()
# This file, given as -DCMAKE_PROJECT_QtBase_INCLUDE, leaves HarfBuzz's font
# subsetter out of the build.
inclusion_qt=cmake/qt-harfbuzz-sans-sous-ensembles.cmake
fichiers_lus_qt=(cmake/mingw-w64-x86_64.cmake "$inclusion_qt")

# Every switch of the Qt build: each feature the program and its suites do not
# use is off, to shorten a build that takes the better part of an hour.
options_qt=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  # Each target's sources compiled in batches: the same code in far fewer
  # compiler runs, most of a cold run's time otherwise.
  -DQT_UNITY_BUILD=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
  # Debian's cross.patch lets a cross build make androiddeployqt, which a
  # Windows package has no use for.
  -DFEATURE_androiddeployqt=OFF
  # -DFEATURE_opengl=OFF alone keeps dynamic OpenGL, which then fails to build.
  -DFEATURE_opengl=OFF -DINPUT_opengl=no
  # Fonts from GDI's font database, as Qt 6.4 took them by default: without
  # DirectWrite 3, Qt 6.8 keeps it. Direct2D stays on: Qt 6.8's font code
  # does not compile without it (nor without DirectWrite). Its platform
  # plugin, which nothing ships, is the only user of Direct 2D 1.1: without
  # that, it is not built.
  -DFEATURE_directwrite3=OFF -DFEATURE_direct2d1_1=OFF
  # Debian's tarball lacks the wintab headers.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF
  # libpq makes the program's connections; the suites' loopback peers speak
  # through the platform's sockets (tests/commun/Sockets.h).
  -DFEATURE_network=OFF
  # Documents: nothing is printed, exported or read as Markdown or ODF.
  -DFEATURE_pdf=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_textodfwriter=OFF
  # Widgets' parts the window never shows: the program uses the native style
  # (windowsvista, windows11 on Windows 11, whose shadows need the graphics
  # view's effects), no tray icon, no session restore; the suites check no
  # item model.
  -DFEATURE_style_fusion=OFF -DFEATURE_systemtrayicon=OFF
  -DFEATURE_sessionmanager=OFF -DFEATURE_itemmodeltester=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_fontcombobox=OFF -DFEATURE_wizard=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_splashscreen=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_undoview=OFF -DFEATURE_filedialog=OFF
)

# Qt's records (qt_attribution.json) of code from other projects that none of
# the shipped files holds, by Id or shell pattern of Ids: the notices and the
# SBOM leave them out (scripts/windows/notices.sh). Each must match one of
# the sources' records, or an Id that Qt renames would be listed again unseen.
hors_paquet_qt=(
  # Other platforms' code: Android, Apple, Unix, X11, WebAssembly.
  android-native-style android-gradle-wrapper qeventdispatcher_cf cocoa-platform-plugin
  forkfd pixman xcb-xinput dejayvu
  # What the switches above leave out: Network, D-Bus, OpenGL, Vulkan, JPEG,
  # PDF (its sRGB colour profile) and the Markdown reader.
  libpsl psl-data libdbus-1-headers opengl-headers opengl-es2-headers
  vulkanmemoryallocator "vulkan-xml-*" libjpeg icc-srgb-color-profile md4c
  # Qt Test, which the packages do not ship.
  catch2 cycle linuxperf valgrind
  # CMake modules that Qt's build runs, not part of any library.
  extra-cmake-modules kwin
)

# Qt 6.7 and later: the windowsvista and windows11 styles, in one plugin.
installes_qt=("bin/Qt6Core.dll ." "bin/Qt6Gui.dll ." "bin/Qt6Widgets.dll ."
              "plugins/platforms/qwindows.dll platforms" "plugins/styles/qmodernwindowsstyle.dll styles")

construire_qt() {
  etape "Qt $(version_debian qt6-base) pour Windows (une fois par machine)"
  commencer qt "$qt" qt6-base
  cmake -S "$travail/source" -B "$travail/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$chaine" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$qt.partiel" "${options_qt[@]}" -DCMAKE_PROJECT_QtBase_INCLUDE="$racine/$inclusion_qt" \
    -DCMAKE_C_FLAGS="$(carte_prefixes qt)" -DCMAKE_CXX_FLAGS="$(carte_prefixes qt)" >"$travail/configure.log" \
    || echouer "$travail/configure.log"
  cmake --build "$travail/build" --parallel "$(nproc)" >"$travail/build.log" || echouer "$travail/build.log"
  cmake --install "$travail/build" >/dev/null
  finir "$qt"
}

# licences_qt DOSSIER: Qt's licences, and the third-party code compiled into
# its DLLs.
licences_qt() {
  tar -xJf "$cache"/sources/qt6-base_*.orig.tar.xz -C "$travail" --wildcards \
    '*/LICENSES/*' '*/qt_attribution.json' '*LICEN[CS]E*' '*COPYING*' '*/src/3rdparty/freetype/docs/FTL.TXT'
  local qtbase texte
  qtbase=$(ls -d "$travail"/qtbase-everywhere-src-*)
  for texte in LGPL-3.0-only GPL-3.0-only GPL-2.0-only BSD-3-Clause; do
    cp "$qtbase/LICENSES/$texte.txt" "$1/"
  done
  # Qt's records of that code, every one of the tree's (Qt Gui's gradient
  # presets come from util/), less those of code that no shipped file holds
  # (hors_paquet_qt): in words, and as Qt wrote them, which the SBOM is drawn
  # from (scripts/sbom/sbom.py) and checked against.
  python3 - "$qtbase" "$1/third-party.json" "${hors_paquet_qt[@]}" >"$1/third-party.txt" <<'FIN'
import fnmatch, json, pathlib, sys

racine, liste, hors_paquet = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3:]
gardees, utiles = [], set()
for fichier in sorted(racine.glob("**/qt_attribution.json")):
    # Qt's files hold line breaks inside strings, which strict JSON refuses.
    donnees = json.loads(fichier.read_text(encoding="utf-8"), strict=False)
    for entree in donnees if isinstance(donnees, list) else [donnees]:
        motifs = {motif for motif in hors_paquet if fnmatch.fnmatchcase(entree["Id"], motif)}
        utiles |= motifs
        if not motifs:
            gardees.append((fichier.parent, entree))
inutiles = sorted(set(hors_paquet) - utiles)
if inutiles:
    sys.exit(f"notices: hors_paquet_qt nomme des attributions absentes des sources de Qt : {' '.join(inutiles)}")
liste.write_text(json.dumps([entree for _, entree in gardees], indent=2, ensure_ascii=False) + "\n",
                 encoding="utf-8")

print("Third-party code in Qt's DLLs\n=============================\n")
print("Qt's own records (qt_attribution.json) of the code from other projects")
print("that Qt Core, Qt Gui, Qt Widgets and the two plugins shipped here carry.\n")
for dossier, entree in gardees:
    titre = entree["Name"] + (f" {entree['Version']}" if entree.get("Version") else "")
    print("-" * 78)
    print(titre)
    print(f"Used: {entree.get('QtUsage', '')}")
    print(f"Licence: {entree.get('License', '')} ({entree.get('LicenseId', '')})")
    print(f"Copyright:\n{entree.get('Copyright', '')}\n")
    licences = entree.get("LicenseFiles") or [entree.get("LicenseFile")]
    if entree["Id"] == "freetype":
        licences.append("docs/FTL.TXT")
    for licence in filter(None, licences):
        print((dossier / licence).read_text(encoding="utf-8", errors="replace").rstrip() + "\n")
FIN
}

# notice_qt: its part of the notices' README.txt.
notice_qt() {
  local qt_dsc
  qt_dsc=$(dsc qt6-base)
  cat <<FIN
$(titre "Qt $(version_amont "$qt_dsc") (qtbase)")
Files: Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms/qwindows.dll,
styles/qmodernwindowsstyle.dll; Qt's entry point, in tarvel.exe.
Licence: GNU Lesser General Public License version 3 (Qt/LGPL-3.0-only.txt,
which builds on the GNU GPL version 3, Qt/GPL-3.0-only.txt); Qt also offers
these files under the GNU GPL version 2 (Qt/GPL-2.0-only.txt). Qt's entry
point is under the BSD 3-clause licence (Qt/BSD-3-Clause.txt), copyright The
Qt Company Ltd. The code from other projects inside Qt's DLLs, and its
licences, are listed in Qt/third-party.txt (Qt's own records of it, as
it wrote them, in Qt/third-party.json).
Portions of this software are copyright (C) The FreeType Project
(www.freetype.org). All rights reserved.

Source: Debian source package qt6-base, version ${qt_dsc#*_}, with Debian's patches applied
    $(instantane qt6-base "${qt_dsc#*_}")
    $(publication qt6-base)$(propres qt6-base Qt)
Built with CMake and Ninja, Debian's own Qt $(version_amont "$qt_dsc") as host tools
(QT_HOST_PATH=/usr), with these switches:
$(liste "${options_qt[@]}")
and this toolchain file (cmake/mingw-w64-x86_64.cmake):
$(sed 's/^/    /' "$chaine")
and this file, given as -DCMAKE_PROJECT_QtBase_INCLUDE, which leaves out of
the build HarfBuzz's font subsetter, whose code none of the DLLs holds
(cmake/qt-harfbuzz-sans-sous-ensembles.cmake):
$(sed 's/^/    /' "$racine/$inclusion_qt")

tarvel uses Qt through its DLLs only. You may replace the Qt DLLs of this
package by another build of the same Qt version, for instance one you made
yourself from the source above, modified or not: build it as above
(cmake -S qtbase-everywhere-src-VERSION -B build -G Ninja
-DCMAKE_TOOLCHAIN_FILE=mingw-w64-x86_64.cmake -DQT_HOST_PATH=/usr
-DCMAKE_INSTALL_PREFIX=PREFIX followed by the switches above, then
cmake --build build and cmake --install build) and copy PREFIX/bin/Qt6Core.dll,
Qt6Gui.dll, Qt6Widgets.dll, PREFIX/plugins/platforms/qwindows.dll and
PREFIX/plugins/styles/qmodernwindowsstyle.dll over the files of the same names
here. The build must use a compatible compiler: MinGW-w64 GCC for x86_64
with POSIX threads and SEH exceptions, as above.
FIN
}
