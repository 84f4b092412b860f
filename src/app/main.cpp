#include "Unit1.h"
#include "Unit2.h"
#include "abcdialog/abcdialog.h"
#include "app/application.h"
#include "app/platform_choice.h"
#include "platform/open_file_limit.h"
#include "platform/signal_cleanup.h"

#include <optional>

int main(int argc, char** argv)
{
    tamblewick::raiseOpenFileLimit();
    tamblewick::PlatformArguments arguments(argc, argv, tamblewick::sessionVariables());
    // The threads the toolkit starts with the application hold the termination signals for good,
    // so that during a run only the run's own signal thread takes them.
    std::optional<tamblewick::TerminationSignalsHeld> heldForTheToolkitsThreads(std::in_place);
    tamblewick::TApplication application(arguments.count(), arguments.values());
    heldForTheToolkitsThreads.reset();
    // Ended by the session or a kill, a run leaves no temporary file; a file-size limit fails the
    // file instead of killing the program.
    tamblewick::removeTemporaryFilesOnFatalSignals();
    tamblewick::ignoreFileSizeSignal();
    // Whether the folder dialog can offer its Network button is found out once, before any window.
    tamblewick::TabcDirectoryDialog::probeNetwork();
    application.createForm<tamblewick::TForm1>(); // first, so the main window
    tamblewick::AboutBox = &application.createForm<tamblewick::TAboutBox>(); // hidden until asked for
    return application.run();
}
