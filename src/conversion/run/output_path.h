#pragma once
// The front ends name outputs through here; the naming rule itself lives with the transcoding.
#include "conversion/transcoding/output_path.h"
