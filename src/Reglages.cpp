/*
 * Fills the window's five connection fields from an INI file, as the constructor's last step.
 */
#include "LecteurIni.h"
#include "MainForm.h"
#include "ui_MainForm.h"

#include <QCoreApplication>
#include <QDir>

void TFPrinc::chargerReglages()
{
    // Beside the executable, whatever the working directory.
    const QString chemin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarvel.ini"));
    // A missing or unreadable file yields no entries, so each lookup below falls back to its empty
    // default.
    const LecteurIni ini(chemin);
    const QString section = QStringLiteral("general");
    // setText cuts at maxLength, so the constructor must raise that limit before calling this.
    ui->ip->setText(ini.lireChaine(section, QStringLiteral("ip"), QString()));
    ui->port->setText(ini.lireChaine(section, QStringLiteral("port"), QString()));
    ui->nomBase->setText(ini.lireChaine(section, QStringLiteral("nomBase"), QString()));
    ui->nomUtilisateur->setText(ini.lireChaine(section, QStringLiteral("nomUtilisateur"), QString()));
    ui->motDePasse->setText(ini.lireChaine(section, QStringLiteral("motDePasse"), QString()));
}
