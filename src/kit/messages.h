#pragma once
// Message tables: UTF-8 files (or Qt resources) of "Key|Text" lines, one per
// form. Keys are matched without regard to case; the text may itself contain
// '|'. Blank lines and lines starting with '#' are ignored.

#include "dialogs.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace kit {

class TMessages : public QObject {
    Q_OBJECT
public:
    // Loads resourcePath at once when it is given.
    explicit TMessages(QObject *parent = nullptr, const QString &resourcePath = {});

    // Adds the lines of path (a file or ":/..." resource) to the table; a key
    // already present takes the later text. Throws Error when the file cannot
    // be read.
    void load(const QString &path);

    // Text of key; an unknown key returns the key itself (and logs a warning),
    // so a missing line shows up on screen instead of an empty box.
    QString Msg(const QString &key) const;
    bool contains(const QString &key) const;

    // Shows Msg(key) through the dialogs service; returns the button chosen.
    int ShowMsg(const QString &key, MsgType type, int buttons, int helpContext = 0) const;

private:
    QHash<QString, QString> m_texts; // keyed by the lower-case key
};

// The base form's standard table (msgMensagensPadroes), loaded once from
// ":/kit/MensagensPadroes.msg". The kit's own dialogs take their texts from it.
const TMessages &mensagensPadroes();

} // namespace kit
