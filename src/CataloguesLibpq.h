#pragma once

#include <QString>

// Lets libpq speak the user's language with the catalogues the program ships,
// unless the user has chosen a folder of their own (PGLOCALEDIR). To be called
// before the first libpq call: libpq reads the variable once.
void orienterLibpqVersSesCatalogues(const QString &dossierProgramme);
