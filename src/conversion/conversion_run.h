#pragma once
// The conversion run that the start button begins: checks the two folders, lists "*.bmp" in the
// source folder and transcodes each listed name, reporting its own findings as messages.

namespace tamblewick {

class WindowOperations;

// Raises the error of the first file that fails; the files written before it stay.
void runConversion(WindowOperations& window);

} // namespace tamblewick
