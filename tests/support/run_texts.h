#pragma once
// The conversion run's own messages as the user reads them (UTF-8), written out here, apart from
// the program's own copies, so that a changed letter in the program fails the tests.

#include <string_view>

namespace tamblewick::test::run_texts {

inline constexpr std::string_view noSourceFolder = "Не указана папка, содержащая bmp-файлы";
inline constexpr std::string_view noTargetFolder = "Не указана папка, в которую помещать jpg-файлы";
inline constexpr std::string_view badTargetFolder = "Папка, в которую помещать jpg-файлы указана неверно";
inline constexpr std::string_view badSourceFolder = "Папка, содержащая bmp-файлы указана неверно";
inline constexpr std::string_view noBitmapsFound = "В указанной папке bmp-файлов не найдено";

} // namespace tamblewick::test::run_texts
