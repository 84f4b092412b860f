#pragma once
// Where the JPEG file of a listed bitmap name goes.

#include <string>
#include <string_view>

namespace tamblewick {

// The target folder text, one "/", and the file-name part of the listed name (what follows its
// last "/") with its last four characters replaced by ".jpg". Nothing is trimmed or added, so a
// folder text ending in "/" gives two in a row, and a relative folder text stays relative to the
// current directory.
std::string outputPath(std::string_view targetFolderText, std::string_view listedName);

// Where a run over a tree puts the JPEG of a name listed below the source folder: the same
// subfolders ("sub/" of "sub/a.bmp") below the target folder text, then outputPath().
std::string outputPathInTree(std::string_view targetFolderText, std::string_view listedName);

// The file-name part of outputPath() alone, for a listed name that ends in ".bmp" in any case.
std::string outputName(std::string_view listedName);

} // namespace tamblewick
