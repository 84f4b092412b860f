#pragma once
// The conversion run's own findings, shown in the message box (UTF-8).

#include <string_view>

namespace tamblewick::run_messages {

inline constexpr std::string_view noSourceFolder = "Не указана папка, содержащая bmp-файлы";
inline constexpr std::string_view noTargetFolder = "Не указана папка, в которую помещать jpg-файлы";
inline constexpr std::string_view badTargetFolder = "Папка, в которую помещать jpg-файлы указана неверно";
inline constexpr std::string_view badSourceFolder = "Папка, содержащая bmp-файлы указана неверно";
inline constexpr std::string_view noBitmapsFound = "В указанной папке bmp-файлов не найдено";

} // namespace tamblewick::run_messages
