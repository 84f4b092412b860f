#include "Unit1.h"
#include "Unit2.h"
#include "abcdialog/abcdialog.h"
#include "app/application.h"

int main(int argc, char** argv)
{
    tamblewick::TApplication application(argc, argv);
    // Whether the folder dialog can offer its Network button is found out once, before any window.
    tamblewick::TabcDirectoryDialog::probeNetwork();
    application.createForm<tamblewick::TForm1>(); // first, so the main window
    tamblewick::AboutBox = &application.createForm<tamblewick::TAboutBox>(); // hidden until asked for
    return application.run();
}
