/*
 * Rethrows a handler's stored exception to learn its type and shows its text in the error box; the
 * pointer must not be null.
 */
#include "app/handler_connection.h"

#include "app/message_boxes.h"

#include <exception>

namespace tamblewick::detail {

void showHandlerError(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        showErrorBox(e.what());
    } catch (...) {
        showErrorBox("Unknown error");
    }
}

} // namespace tamblewick::detail
