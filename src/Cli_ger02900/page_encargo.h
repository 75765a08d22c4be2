#pragma once
// Page "Encargo": the charges with their entry and exit accounts (cdsEncargo).
// The grid and its checks come with the page's controls.

#include "listpage.h"

namespace ger02900 {

class TPageEncargo : public ListPage {
public:
    explicit TPageEncargo(EditorContext &editor);
};

} // namespace ger02900
