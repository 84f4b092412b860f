/*
 * Each override passes its arguments on to the function a test has stored for that call and does
 * nothing where none is stored, so a test sets just the ones it wants to watch.
 */
#pragma once
// For the engine's tests: an observer whose calls are functions the test gives.

#include "conversion/run/conversion_engine.h"

#include <exception>
#include <functional>
#include <string>

namespace tamblewick::test {

struct EngineObserver final : RunObserver {
    std::function<void(const std::string&)> onPlaced;
    std::function<void(const std::string&)> onShown;
    std::function<void(const std::string&, std::exception_ptr)> onFailed;
    std::function<void(const std::string&)> onEndedAt;

    void placed(const std::string& name) override
    {
        // The check is needed because calling an empty std::function throws
        // std::bad_function_call, here in the middle of the engine's run.
        if (onPlaced)
            onPlaced(name);
    }
    void shown(const std::string& name) override
    {
        if (onShown)
            onShown(name);
    }
    void failed(const std::string& name, std::exception_ptr error) override
    {
        if (onFailed)
            onFailed(name, std::move(error));
    }
    void endedAt(const std::string& name) override
    {
        if (onEndedAt)
            onEndedAt(name);
    }
};

} // namespace tamblewick::test
