#include "Journal.h"
#include "MainForm.h"
#include "ui_MainForm.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <ctime>

namespace {

QString formater(const char *format, const std::tm &instant)
{
    std::array<char, 128> tampon{};
    const std::size_t longueur = std::strftime(tampon.data(), tampon.size(), format, &instant);
    return QString::fromLocal8Bit(tampon.data(), static_cast<qsizetype>(longueur));
}

std::tm maintenant()
{
    const std::time_t secondes = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secondes);
#else
    localtime_r(&secondes, &local);
#endif
    return local;
}

// libpq's texts end with a line break, which would leave an empty line, and
// may come with Windows line ends, which would show as two breaks.
QString sansFinDeLigne(QString message)
{
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (message.endsWith(QLatin1Char('\n')))
        message.chop(1);
    return message;
}

} // namespace

QString horodatage(const std::tm &instant)
{
    const QString date = formater("%x", instant);
    if (instant.tm_hour == 0 && instant.tm_min == 0 && instant.tm_sec == 0)
        return date;
    return date + QLatin1Char(' ') + formater("%X", instant);
}

void TFPrinc::ecrireJournal(const QString &message, const QColor &couleur)
{
    QTextDocument *document = ui->resultat->document();
    // A cursor of our own: the user's caret and selection stay where they are,
    // and insertText takes the message as plain text, never as markup.
    QTextCursor fin(document);
    fin.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(couleur);
    if (!document->isEmpty())
        fin.insertBlock(QTextBlockFormat(), format);
    fin.insertText(QLatin1Char('[') + horodatage(maintenant()) + QStringLiteral("] ")
                       + sansFinDeLigne(message),
                   format);

    QScrollBar *defilement = ui->resultat->verticalScrollBar();
    defilement->setValue(defilement->maximum());
}

void TFPrinc::EffacerClick()
{
    ui->resultat->clear();
}
