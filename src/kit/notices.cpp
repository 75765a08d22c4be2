#include "notices.h"

namespace kit {

Notices &Notices::instance()
{
    static Notices n;
    return n;
}

} // namespace kit
