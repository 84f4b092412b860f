#pragma once
// The folder dialog component and its settings.

#include "abcdialog/directory_dialog.h"
#include "abcdialog/directory_dialog_settings.h"
