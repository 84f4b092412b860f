#include "Unit1.h"
#include "app/application.h"

int main(int argc, char** argv)
{
    tamblewick::TApplication application(argc, argv);
    application.createForm<tamblewick::TForm1>(); // first, so the main window
    // The About box is created here, second, and stays hidden until its button shows it.
    return application.run();
}
