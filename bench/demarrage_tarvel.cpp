// The program's own start-up, step for step as its entry point does it, with
// one addition: the window closes itself once painted, so the run ends alone.

#include "Application.h"
#include "FermetureApresAffichage.h"
#include "MainForm.h"

#include <clocale>
#include <exception>

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    try {
        Application application(argc, argv);
        try {
            TFPrinc fenetre;
            FPrinc = &fenetre;
            FermetureApresAffichage fermeture(fenetre);
            fenetre.show();
            Application::exec();
        } catch (...) {
            Application::montrerException(std::current_exception());
        }
        FPrinc = nullptr;
    } catch (...) {
    }
    return 0;
}
