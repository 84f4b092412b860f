#include "widgets/handler_connection.h"

#include "errors/errors.h"
#include "widgets/message_boxes.h"

#include <exception>
#include <string>

namespace tamblewick::detail {

void showHandlerError(std::exception_ptr error) noexcept
{
    std::string message;
    try {
        message = errorMessage(error);
    } catch (...) { // only the text's own memory can fail here
        showErrorBox("Out of memory");
        return;
    }
    showErrorBox(message);
}

} // namespace tamblewick::detail
