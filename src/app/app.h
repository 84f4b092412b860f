#pragma once
// Umbrella header of this folder: start-up and the application object.

#include "app/application.h"
#include "app/platform_choice.h"
