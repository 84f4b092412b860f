#pragma once
// Umbrella header of this folder: the widget helpers that the windows are built from.

#include "widgets/application_title.h"
#include "widgets/bottom_alignment.h"
#include "widgets/click_notifier.h"
#include "widgets/control_styles.h"
#include "widgets/glyphs.h"
#include "widgets/handler_connection.h"
#include "widgets/labeled_edit.h"
#include "widgets/layout_scaling.h"
#include "widgets/message_boxes.h"
#include "widgets/resources.h"
