#include "app/application.h"

#include "widgets/accessible_extents.h"
#include "widgets/application_title.h"
#include "widgets/message_boxes.h"
#include "widgets/resources.h"

#include <QIcon>

namespace tamblewick {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    registerResources();
    setApplicationName(QStringLiteral("Tamblewick"));
    // No display name: Qt would append it to every window's title on its way to the window
    // system ("About — Tamblewick 1.0"). The application title lives in applicationTitle(),
    // which the main window and every box carry as their own title.
    setApplicationVersion(productVersion());
    setWindowIcon(QIcon(picture::programIcon()));
    reportScreenPixelsToAssistiveTechnology();
    setDesktopFileName(QStringLiteral("com.example.tamblewick")); // the installed desktop entry
}

// The windows go before the application object that they need.
TApplication::~TApplication() = default;

void TApplication::adoptForm(std::unique_ptr<QWidget> form)
{
    // Only the main window's closing ends the program; the others are hidden when closed.
    if (!forms_.empty())
        form->setAttribute(Qt::WA_QuitOnClose, false);
    forms_.push_back(std::move(form));
}

int TApplication::run()
{
    if (QWidget* const main = mainForm())
        main->show();
    // Closing the main window, the last one shown, quits the loop with code 0.
    return exec();
}

void TApplication::showException(std::string_view message) noexcept
{
    showErrorBox(message);
}

} // namespace tamblewick
