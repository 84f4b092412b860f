#pragma once
// The errors a conversion raises. Each carries the English text that the error box shows;
// the class names follow the platform classes whose failures they stand for.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamblewick {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
    static EInvalidGraphic unknownExtension(std::string_view extension)
    {
        return EInvalidGraphic("Unknown picture file extension (." + std::string(extension) + ")");
    }
    static EInvalidGraphic notValid() { return EInvalidGraphic("Bitmap image is not valid"); }
};

class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string_view name) : Exception("Cannot open file " + std::string(name)) {}
};

class EFCreateError : public Exception {
public:
    explicit EFCreateError(std::string_view path) : Exception("Cannot create file " + std::string(path)) {}
};

class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error") {}
};

class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
};

// Times asked for (-p) that a file could not be given: the file's failure, not a silent loss.
class ETimesError : public Exception {
public:
    ETimesError(std::string_view path, std::string_view reason)
        : Exception("Cannot set the times of " + std::string(path) + ": " + std::string(reason))
    {
    }
};

class EJPEG : public Exception {
public:
    explicit EJPEG(int messageCode) : Exception("JPEG error #" + std::to_string(messageCode)), code_(messageCode) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

class EOSError : public Exception {
public:
    EOSError(int code, std::string_view systemText)
        : Exception("System Error.  Code: " + std::to_string(code) + ".\n" + std::string(systemText))
    {
    }
};

// The text of any error that ends a handler or a run: memory running out reads as our own
// "Out of memory" wherever it was raised.
inline std::string errorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return EOutOfMemory().what();
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The error box's text: a full stop is appended unless the message is empty or already ends
// in a character whose code is not above that of "." (a stop, comma, hyphen, bracket, blank...).
inline std::string errorBoxText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace tamblewick
