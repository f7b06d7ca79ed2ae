// Test helper: the message of the error a call throws, or "<no error>".
#pragma once

#include <functional>
#include <string>

#include "util/exception.h"

namespace tarn {

inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.get_msg();
    }
    return "<no error>";
}

}  // namespace tarn
