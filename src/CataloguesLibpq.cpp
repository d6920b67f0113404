#include "CataloguesLibpq.h"

#ifdef _WIN32

#include <QDir>

#include <windows.h>

// Without PGLOCALEDIR, libpq looks in the folder built into it, which on
// Windows holds no catalogues: the packages carry them in "locale" beside the
// program.
void orienterLibpqVersSesCatalogues(const QString &dossierProgramme)
{
    if (qEnvironmentVariableIsSet("PGLOCALEDIR"))
        return;
    // The catalogues are UTF-8 and libintl hands their text over unconverted.
    // Where the manifest's UTF-8 code page is not honoured (Windows 10 before
    // version 1903), it would be read in the ANSI code page: libpq keeps to
    // its English texts there.
    if (GetACP() != CP_UTF8)
        return;
    qputenv("PGLOCALEDIR", QDir::toNativeSeparators(dossierProgramme + QStringLiteral("/locale")).toUtf8());
}

#else

// The system's libpq finds the system's catalogues where it was built to.
void orienterLibpqVersSesCatalogues(const QString &)
{
}

#endif
