/*
 * Stores an exception's message in a stream and renders it on demand into msg_text, the buffer
 * both readers share.
 */
#include "util/exception.h"

namespace tarn {

Exception::Exception(const std::string& msg, bool raise_hook) {
    msg_stream << msg;
    if (raise_hook) {
        dump_msg_and_raise_assertion();
    }
}

Exception::Exception(const Exception& other) : std::exception(other) {
    // String streams cannot be copied, so the new exception receives the rendered text.
    msg_stream << other.get_msg();
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    try {
        msg_text = msg_stream.str();
        return msg_text.c_str();
    } catch (...) {
        return "";
    }
}

const std::string& Exception::get_msg() const {
    msg_text = msg_stream.str();
    return msg_text;
}

void Exception::dump_msg_and_raise_assertion() {}

}  // namespace tarn
