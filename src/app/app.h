#pragma once
// Umbrella header of this folder; the pieces live in headers of their own beside it.

#include "app/application.h"
#include "app/application_title.h"
#include "app/handler_connection.h"
#include "app/message_boxes.h"
