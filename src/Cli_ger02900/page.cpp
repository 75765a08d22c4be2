#include "page.h"

#include "Cli_ger02900.h"

namespace ger02900 {

EditorPage::EditorPage(TfrmParamContabil &editor, QString caption)
    : QObject(&editor), ed(editor), m_caption(std::move(caption))
{
}

EditorPage::~EditorPage() = default;

} // namespace ger02900
