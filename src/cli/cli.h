#pragma once
// Umbrella header of this folder; the pieces live in headers of their own beside it.
