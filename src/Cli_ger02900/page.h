#pragma once
// One notebook page of the parameter editor. The frame's tables (what Alterar
// focuses, what Confirmar posts, what the reload fetches, what the search
// searches) already name every page; a page source builds the page's controls
// and adds only what is its own: its dataset handlers, its validations and the
// steps of the frame that call back into the page.

#include <QObject>
#include <QString>

class QWidget;
class TfrmParamContabil;

namespace ger02900 {

class EditorPage : public QObject {
public:
    EditorPage(TfrmParamContabil &editor, QString caption);
    ~EditorPage() override;

    const QString &caption() const { return m_caption; }

    // Creates the page's controls on the notebook page widget (objectNames and
    // accessible names as the page is known by).
    virtual void build(QWidget *page) = 0;
    // Connects the page's dataset handlers; runs once every page is built.
    virtual void wire() {}
    // Confirmar on this page, at the point of the frame's step sequence that
    // belongs to the page (posting the page's datasets with its own checks).
    // The default does nothing: the frame's table posts plain datasets itself.
    virtual void confirm() {}
    // After the frame's page-entry actions for this page.
    virtual void entered() {}

protected:
    TfrmParamContabil &ed;

private:
    QString m_caption;
};

} // namespace ger02900
