// Base of every error the solver raises. The message accumulates in a string stream so a
// throw site can append terms and numbers to a fixed prefix. Components declare a nested
// `error` class derived from it; kinds that handlers catch specifically must be thrown
// message-first, because `operator<<` returns `Exception&` and a throw of that slices.
#pragma once

#include <exception>
#include <sstream>
#include <string>

namespace tarn {

class Exception : public std::exception {
  public:
    explicit Exception(const std::string& msg, bool raise_hook = true);
    Exception(const Exception& other);
    ~Exception() override;

    // Renders the message; never throws (returns "" if rendering fails).
    const char* what() const noexcept override;
    const std::string& get_msg() const;

    // Construction hook; intentionally empty (a place for a debugger breakpoint).
    void dump_msg_and_raise_assertion();

    template <class T>
    Exception& operator<<(const T& value) {
        msg_stream << value;
        return *this;
    }

  private:
    std::ostringstream msg_stream;
    mutable std::string msg_text;
};

}  // namespace tarn
