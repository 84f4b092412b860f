#pragma once
// The application object: sets the title, version and icon, creates the windows (the first one
// created is the main window), runs the message loop until the main window is closed, and shows
// in the error box whatever error a handler raises.

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblewick {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates a window that lives until the program ends; the first one is the main window.
    template <class Form, class... Arguments> Form& createForm(Arguments&&... arguments)
    {
        auto form = std::make_unique<Form>(std::forward<Arguments>(arguments)...);
        Form& created = *form;
        adoptForm(std::move(form));
        return created;
    }

    QWidget* mainForm() const noexcept { return forms_.empty() ? nullptr : forms_.front().get(); }

    // Shows the main window and takes and dispatches events until it is closed; returns the
    // program's exit code, 0.
    int run();

    // The error box for an error that ended a handler.
    static void showException(std::string_view message) noexcept;

private:
    void adoptForm(std::unique_ptr<QWidget> form);

    std::vector<std::unique_ptr<QWidget>> forms_;
};

} // namespace tamblewick
