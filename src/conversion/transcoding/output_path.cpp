/*
 * Turns a listed bitmap name into the place of its JPEG: the name part loses its last four
 * characters and gains ".jpg", and the tree variant only lengthens the folder text before handing
 * over to the plain one.
 */
#include "conversion/transcoding/output_path.h"

#include "platform/path_parts.h"

#include <algorithm>

namespace tamblewick {

std::string outputPath(std::string_view targetFolderText, std::string_view listedName)
{
    const std::string_view fileName = nameOfPath(listedName);

    std::string path;
    path.reserve(targetFolderText.size() + 1 + fileName.size());
    path.append(targetFolderText).append(1, '/').append(fileName);
    path.resize(path.size() - std::min<std::size_t>(4, path.size()));
    path += ".jpg";
    return path;
}

std::string outputPathInTree(std::string_view targetFolderText, std::string_view listedName)
{
    const std::string_view subfolders = subfoldersOfName(listedName);
    if (subfolders.empty())
        return outputPath(targetFolderText, listedName);
    std::string folder(targetFolderText);
    // With "out" and "sub/a.bmp" the folder becomes "out/sub/"; outputPath() adds its own slash,
    // giving "out/sub//a.jpg".
    folder.append(1, '/').append(subfolders);
    return outputPath(folder, listedName);
}

std::string outputName(std::string_view listedName)
{
    const std::string_view fileName = nameOfPath(listedName);
    // The min keeps the unsigned subtraction from wrapping on a name shorter than four characters,
    // which becomes just ".jpg".
    std::string name(fileName.substr(0, fileName.size() - std::min<std::size_t>(4, fileName.size())));
    return name += ".jpg";
}

} // namespace tamblewick
