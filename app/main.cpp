/*
 * Starts the desktop application and exits with its event loop's result.
 */
#include "Application.h"

int main(int argc, char* argv[])
{
    nivola::app::Application application(argc, argv);
    application.start();
    return application.exec();
}
