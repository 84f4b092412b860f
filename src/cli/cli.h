#pragma once
// Umbrella header of this folder; the pieces live in headers of their own beside it.

#include "cli/command_line.h"
#include "cli/console_window.h"
#include "cli/interruption.h"
#include "cli/options.h"
#include "cli/progress_line.h"
