// The program's own start-up, step for step as its entry point does it, with
// two additions: a milestone after each step, and the window closes itself
// once painted, so the run ends alone.

#include "Application.h"
#include "FermetureApresAffichage.h"
#include "MainForm.h"

#include <clocale>
#include <exception>

int main(int argc, char *argv[])
{
    bench::jalon("main");
    std::setlocale(LC_ALL, "");
    try {
        Application application(argc, argv);
        bench::jalon("application");
        try {
            TFPrinc fenetre;
            bench::jalon("fenetre");
            FPrinc = &fenetre;
            FermetureApresAffichage fermeture(fenetre);
            fenetre.show();
            bench::jalon("show");
            Application::exec();
        } catch (...) {
            Application::montrerException(std::current_exception());
        }
        FPrinc = nullptr;
    } catch (...) {
    }
    return 0;
}
