#pragma once
// The front ends reach the picture holder through here; it lives with the transcoding, which fills it.
#include "conversion/transcoding/picture_holder.h"
