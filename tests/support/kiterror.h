#pragma once
// The text a person would see for a call that fails with kit::Error.

#include "kit/errors.h"

#include <QString>

#include <functional>

namespace fx {

// The text of the kit::Error that f throws; empty when it throws none.
inline QString kitErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const kit::Error &e) {
        return e.text();
    }
    return QString();
}

} // namespace fx
