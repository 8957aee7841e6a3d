#pragma once
// A two-way handle on a value someone else owns: a control reads it when it draws and writes it when
// the user changes it, and keeps no copy of its own. The owner tells the control to redraw when the
// value changes behind its back.

#include <functional>
#include <utility>

namespace pelimor {

template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    /// A binding to a plain variable that outlives it.
    static Binding to(T &value) {
        return {[&value] { return value; }, [&value](T v) { value = std::move(v); }};
    }
};

} // namespace pelimor
