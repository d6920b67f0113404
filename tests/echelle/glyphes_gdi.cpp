// What Qt's GDI font engine asks of GDI for each letter it draws under a
// display scale, and what GDI then draws, with no Qt in between.
//
// Qt 6.4 (QWindowsFontEngine::drawGDIGlyph) sizes a glyph's image from
// GetGlyphOutline(GGO_METRICS) under the painter's scale as world transform,
// then draws the glyph into that image with ExtTextOut under the same
// transform. Ink that falls outside the black box GetGlyphOutline returned is
// cut. This program does the same two calls, but draws into a canvas large
// enough to hold any glyph, and compares the ink with the black box.
//
//   glyphes_gdi [ECHELLE [FACE PIXELS]]
//
// ECHELLE is one display scale (1.25), by default 1, 1.25, 1.5 and 2; the
// face is by default the system's message font at 96 dpi, as Qt takes it.
// One line per scale and letter, then the verdict, "verdict : N echelle(s)
// coupee(s)", whose N is also the exit status: the number of scales at which
// some letter's ink leaves its black box (0: every letter whole). A status
// without that line is no verdict (a crash, a DLL missing).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Boite {
    int gauche, haut, droite, bas; // device pixels from the pen position, y downwards; droite, bas excluded
    bool vide() const { return droite <= gauche || bas <= haut; }
};

constexpr int cote = 128;
constexpr int origine = 48; // the pen position in the canvas, room on every side

// The message font as Qt 6.4 reads it (QWindowsFontDatabase::systemDefaultFont):
// at 96 dpi, whatever the display's, Qt scaling it itself.
LOGFONTW policeDuSysteme()
{
    NONCLIENTMETRICSW ncm = {};
    ncm.cbSize = sizeof(ncm);
    using ParDpi = BOOL(WINAPI *)(UINT, UINT, PVOID, UINT, UINT);
    auto parDpi = reinterpret_cast<ParDpi>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    if (parDpi)
        parDpi(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0, 96);
    else
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0);
    return ncm.lfMessageFont;
}

// Qt's LOGFONT for that font (fontDefToLOGFONT): the pixel size rounded, the
// default quality, the default character set.
HFONT policeCommeQt(const wchar_t *face, int pixels)
{
    LOGFONTW lf = {};
    lf.lfHeight = -pixels;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

void mettreEchelle(HDC hdc, double echelle, int dx, int dy)
{
    SetGraphicsMode(hdc, GM_ADVANCED);
    XFORM x = {FLOAT(echelle), 0, 0, FLOAT(echelle), FLOAT(dx), FLOAT(dy)};
    SetWorldTransform(hdc, &x);
}

// The black box, as drawGDIGlyph asks for it: the transform set before the
// font is selected, an identity MAT2.
Boite boiteAnnoncee(HFONT police, WORD glyphe, double echelle, GLYPHMETRICS *gm)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    mettreEchelle(hdc, echelle, 0, 0);
    HGDIOBJ ancienne = SelectObject(hdc, police);
    MAT2 identite = {};
    identite.eM11.value = identite.eM22.value = 1;
    *gm = {};
    GetGlyphOutlineW(hdc, glyphe, GGO_METRICS | GGO_GLYPH_INDEX, gm, 0, nullptr, &identite);
    SelectObject(hdc, ancienne);
    DeleteDC(hdc);
    return {gm->gmptGlyphOrigin.x, -gm->gmptGlyphOrigin.y, gm->gmptGlyphOrigin.x + int(gm->gmBlackBoxX),
            -gm->gmptGlyphOrigin.y + int(gm->gmBlackBoxY)};
}

// The black box of the bitmap GDI renders in black and white
// (GGO_BITMAP), asked the same way: where a face has bitmaps of its own for
// the size (an embedded strike), the strike's glyph.
Boite boiteBitmap(HFONT police, WORD glyphe, double echelle)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    mettreEchelle(hdc, echelle, 0, 0);
    HGDIOBJ ancienne = SelectObject(hdc, police);
    MAT2 identite = {};
    identite.eM11.value = identite.eM22.value = 1;
    GLYPHMETRICS gm = {};
    std::vector<BYTE> tampon(16384);
    GetGlyphOutlineW(hdc, glyphe, GGO_BITMAP | GGO_GLYPH_INDEX, &gm, DWORD(tampon.size()), tampon.data(), &identite);
    SelectObject(hdc, ancienne);
    DeleteDC(hdc);
    return {gm.gmptGlyphOrigin.x, -gm.gmptGlyphOrigin.y, gm.gmptGlyphOrigin.x + int(gm.gmBlackBoxX),
            -gm.gmptGlyphOrigin.y + int(gm.gmBlackBoxY)};
}

// The face's embedded bitmap strikes (EBLC) and its rendering ranges (gasp):
// which pixel sizes GDI may draw from bitmaps, and up to which it may not
// smooth.
void decrireFace(HFONT police)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ ancienne = SelectObject(hdc, police);
    const auto table = [hdc](const char *nom) {
        const DWORD etiquette = DWORD(BYTE(nom[0])) | DWORD(BYTE(nom[1])) << 8 | DWORD(BYTE(nom[2])) << 16
                              | DWORD(BYTE(nom[3])) << 24;
        std::vector<BYTE> octets;
        const DWORD taille = GetFontData(hdc, etiquette, 0, nullptr, 0);
        if (taille != GDI_ERROR && taille > 0) {
            octets.resize(taille);
            GetFontData(hdc, etiquette, 0, octets.data(), taille);
        }
        return octets;
    };
    const auto mot = [](const std::vector<BYTE> &o, size_t i) { return unsigned(o[i] << 8 | o[i + 1]); };
    const std::vector<BYTE> eblc = table("EBLC");
    std::printf("  bitmaps embarques (EBLC) :");
    if (eblc.size() >= 8) {
        const unsigned tailles = unsigned(eblc[4] << 24 | eblc[5] << 16 | eblc[6] << 8 | eblc[7]);
        // Each BitmapSize record is 48 bytes; its ppemY is at offset 45.
        for (unsigned i = 0; i < tailles && 8 + 48 * (i + 1) <= eblc.size(); ++i)
            std::printf(" %u", unsigned(eblc[8 + 48 * i + 45]));
        std::printf(" px\n");
    } else {
        std::printf(" aucun\n");
    }
    const std::vector<BYTE> gasp = table("gasp");
    std::printf("  gasp (ppem maximal: drapeaux) :");
    for (size_t i = 4; gasp.size() >= 4 && i + 4 <= gasp.size() && (i - 4) / 4 < mot(gasp, 2); i += 4)
        std::printf(" %u:%u", mot(gasp, i), mot(gasp, i + 2));
    std::printf("\n");
    SelectObject(hdc, ancienne);
    DeleteDC(hdc);
}

// The ink ExtTextOut lays down for the glyph, as drawGDIGlyph draws it (a
// 32-bit DIB, the font selected first, the transform then, TA_BASELINE), in a
// canvas that cuts nothing.
Boite encreDessinee(HFONT police, WORD glyphe, double echelle)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cote;
    bi.bmiHeader.biHeight = -cote;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC hdc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ ancienBitmap = SelectObject(hdc, dib);
    auto *pixels = static_cast<DWORD *>(bits);
    std::fill(pixels, pixels + cote * cote, 0x00ffffffu);
    SetTextColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, TRANSPARENT);
    SetTextAlign(hdc, TA_BASELINE);
    HGDIOBJ ancienne = SelectObject(hdc, police);
    mettreEchelle(hdc, echelle, origine, origine);
    ExtTextOutW(hdc, 0, 0, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(&glyphe), 1, nullptr);
    GdiFlush();

    Boite encre = {cote, cote, -cote, -cote};
    for (int y = 0; y < cote; ++y)
        for (int x = 0; x < cote; ++x)
            if ((pixels[y * cote + x] & 0x00ffffffu) != 0x00ffffffu) {
                encre.gauche = std::min(encre.gauche, x - origine);
                encre.haut = std::min(encre.haut, y - origine);
                encre.droite = std::max(encre.droite, x - origine + 1);
                encre.bas = std::max(encre.bas, y - origine + 1);
            }
    SelectObject(hdc, ancienne);
    SelectObject(hdc, ancienBitmap);
    DeleteObject(dib);
    DeleteDC(hdc);
    return encre;
}

// The font GDI realizes for a DC under the transform: its height and ascent
// in device pixels.
TEXTMETRICW metriquesSousEchelle(HFONT police, double echelle)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    mettreEchelle(hdc, echelle, 0, 0);
    HGDIOBJ ancienne = SelectObject(hdc, police);
    TEXTMETRICW tm = {};
    GetTextMetricsW(hdc, &tm);
    SelectObject(hdc, ancienne);
    DeleteDC(hdc);
    return tm;
}

WORD indiceDe(HFONT police, wchar_t lettre)
{
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ ancienne = SelectObject(hdc, police);
    WORD indice = 0;
    GetGlyphIndicesW(hdc, &lettre, 1, &indice, GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(hdc, ancienne);
    DeleteDC(hdc);
    return indice;
}

// The rows and columns of ink outside the black box: what Qt's glyph image cuts.
std::string debords(const Boite &annoncee, const Boite &encre)
{
    if (encre.vide())
        return {};
    char texte[96] = "";
    int n = 0;
    if (encre.haut < annoncee.haut)
        n += std::snprintf(texte + n, sizeof(texte) - n, " haut -%d", annoncee.haut - encre.haut);
    if (encre.bas > annoncee.bas)
        n += std::snprintf(texte + n, sizeof(texte) - n, " bas -%d", encre.bas - annoncee.bas);
    if (encre.gauche < annoncee.gauche)
        n += std::snprintf(texte + n, sizeof(texte) - n, " gauche -%d", annoncee.gauche - encre.gauche);
    if (encre.droite > annoncee.droite)
        n += std::snprintf(texte + n, sizeof(texte) - n, " droite -%d", encre.droite - annoncee.droite);
    return texte;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // As Qt's windows platform is: the display's DPI is then the one reported.
    SetProcessDPIAware();
    HDC ecran = GetDC(nullptr);
    const int dpi = GetDeviceCaps(ecran, LOGPIXELSY);
    ReleaseDC(nullptr, ecran);

    const LOGFONTW systeme = policeDuSysteme();
    std::vector<double> echelles = {1.0, 1.25, 1.5, 2.0};
    if (argc > 1)
        echelles = {_wtof(argv[1])};
    std::wstring face = argc > 3 ? argv[2] : systeme.lfFaceName;
    const int pixels = argc > 3 ? _wtoi(argv[3]) : std::abs(int(systeme.lfHeight));
    std::printf("ecran %d dpi; police des messages a 96 dpi : %ls %ld px; essai : %ls %d px\n", dpi,
                systeme.lfFaceName, long(systeme.lfHeight), face.c_str(), pixels);

    HFONT police = policeCommeQt(face.c_str(), pixels);
    decrireFace(police);
    // Every letter of the window's captions and labels, and of the fields'
    // texts that the scaling suite types.
    std::wstring lettres;
    for (const wchar_t *texte : {L"Adresse IP :", L"Port :", L"Nom de la base :", L"Nom d'utilisateur :",
                                 L"Mot de passe :", L"Tester", L"Effacer", L"comptabilite", L"192.0.2.10",
                                 L"5432", L"\u00c9lo\u00efse_jgpq"}) {
        for (const wchar_t *c = texte; *c; ++c) {
            if (*c != L' ' && lettres.find(*c) == std::wstring::npos)
                lettres += *c;
        }
    }
    int echellesCoupees = 0;
    for (double echelle : echelles) {
        const TEXTMETRICW tm = metriquesSousEchelle(police, echelle);
        std::printf("\nechelle %.2f : %.2f px demandes ; police realisee (unites logiques) tmHeight %ld tmAscent %ld "
                    "tmDescent %ld\n",
                    echelle, pixels * echelle, long(tm.tmHeight), long(tm.tmAscent), long(tm.tmDescent));
        std::printf("  lettre  GGO_METRICS (gauche,haut)-(droite,bas)  GGO_BITMAP               encre d'ExtTextOut        coupe\n");
        int coupees = 0;
        for (wchar_t lettre : lettres) {
            const WORD glyphe = indiceDe(police, lettre);
            GLYPHMETRICS gm;
            const Boite annoncee = boiteAnnoncee(police, glyphe, echelle, &gm);
            const Boite bitmap = boiteBitmap(police, glyphe, echelle);
            const Boite encre = encreDessinee(police, glyphe, echelle);
            const std::string coupe = debords(annoncee, encre);
            coupees += !coupe.empty();
            // Outside ASCII by its code point: the console's code page is not known.
            char nomLettre[8];
            std::snprintf(nomLettre, sizeof(nomLettre), lettre < 0x80 ? "%c" : "U+%04X", unsigned(lettre));
            std::printf("  %-6s  (%3d,%3d)-(%3d,%3d)            (%3d,%3d)-(%3d,%3d)   (%3d,%3d)-(%3d,%3d)%s\n", nomLettre,
                        annoncee.gauche, annoncee.haut, annoncee.droite, annoncee.bas, bitmap.gauche, bitmap.haut,
                        bitmap.droite, bitmap.bas, encre.gauche, encre.haut, encre.droite, encre.bas,
                        coupe.empty() ? "" : coupe.c_str());
        }
        std::printf("  %d lettre(s) sur %zu coupee(s)\n", coupees, lettres.size());
        echellesCoupees += coupees > 0;
    }
    DeleteObject(police);
    std::printf("\nverdict : %d echelle(s) coupee(s)\n", echellesCoupees);
    std::fflush(stdout);
    return echellesCoupees;
}
