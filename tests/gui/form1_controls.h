/*
 * Looks up thirteen widgets of a form by object name when the struct is built and keeps typed
 * pointers to them. A test builds it from the form, checks complete() first and only then follows
 * the pointers. The lookup happens once, so a widget created or renamed later is not picked up.
 */
#pragma once
// The main window's controls, found under their names as a test sees them from outside.

#include "widgets/labeled_edit.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

namespace tamblewick::test {

struct Form1Controls {
    explicit Form1Controls(QWidget& form)
        : LabeledEdit1(find<TLabeledEdit>(form, "LabeledEdit1")), SpeedButton1(find<QToolButton>(form, "SpeedButton1")),
          LabeledEdit2(find<TLabeledEdit>(form, "LabeledEdit2")), SpeedButton2(find<QToolButton>(form, "SpeedButton2")),
          Image1(find<QLabel>(form, "Image1")), BitBtn1(find<QPushButton>(form, "BitBtn1")),
          ProgressBar1(find<QProgressBar>(form, "ProgressBar1")), ListBox1(find<QListWidget>(form, "ListBox1")),
          Image2(find<QLabel>(form, "Image2")), TrackBar1(find<QSlider>(form, "TrackBar1")),
          Edit1(find<QLineEdit>(form, "Edit1")), Label1(find<QLabel>(form, "Label1")),
          SpeedButton3(find<QToolButton>(form, "SpeedButton3"))
    {
    }

    // One null pointer makes this false: a name was not found, or the widget has another type.
    bool complete() const
    {
        return LabeledEdit1 && SpeedButton1 && LabeledEdit2 && SpeedButton2 && Image1 && BitBtn1 && ProgressBar1
            && ListBox1 && Image2 && TrackBar1 && Edit1 && Label1 && SpeedButton3;
    }

    // Pointers are borrowed from the form, so they must not outlive it.
    TLabeledEdit* LabeledEdit1;
    QToolButton* SpeedButton1;
    TLabeledEdit* LabeledEdit2;
    QToolButton* SpeedButton2;
    QLabel* Image1;
    QPushButton* BitBtn1;
    QProgressBar* ProgressBar1;
    QListWidget* ListBox1;
    QLabel* Image2;
    QSlider* TrackBar1;
    QLineEdit* Edit1;
    QLabel* Label1;
    QToolButton* SpeedButton3;

private:
    template <class Control> static Control* find(QWidget& form, const char* name)
    {
        // A widget nested deeper inside another control gives null, even when name and type match.
        return form.findChild<Control*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    }
};

} // namespace tamblewick::test
