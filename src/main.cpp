#include "Application.h"
#include "MainForm.h"

#include <clocale>
#include <exception>

int main(int argc, char *argv[])
{
    // The log's stamps use the user's regional date and time formats.
    std::setlocale(LC_ALL, "");
    try {
        Application application(argc, argv);
        try {
            TFPrinc fenetre;
            FPrinc = &fenetre;
            fenetre.show();
            Application::exec();
        } catch (...) {
            Application::montrerException(std::current_exception());
        }
        FPrinc = nullptr;
    } catch (...) {
        // Not even the application object could be built: no box can be shown.
    }
    return 0;
}
