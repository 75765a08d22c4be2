/*
 * Small free functions for forms: raising errors, normalising and checking codes, forwarding
 * searches and the wait display to the dialogs service, and naming widgets for accessibility. Most
 * are independent of one another; the checks report through MensErro, which leaves by exception in
 * both of its modes, so no code after a call to it runs.
 */
#include "consiste.h"
#include "dataset.h"
#include "dialogs.h"
#include "errors.h"
#include "masks.h"
#include "protocol/pictures.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

namespace kit {

void MensErro(const QString &text, bool abort)
{
    if (!abort)
        throw Error(text);
    showError(text);
    throw Abort();
}

QString Ajusta(const QString &text, int width)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() >= width)
        return t;
    // " 7 " with width 4 gives "0007", while "12345" with width 4 comes back whole.
    return t.rightJustified(width, u'0');
}

bool EmptyString(const QString &text) { return text.trimmed().isEmpty(); }

QString AllTrim(const QString &text) { return text.trimmed(); }

QString PictPess(const QString &personType)
{
    // The suffix is added just to a real picture; an unknown person type must give an empty mask,
    // not a bare ";0;_".
    const QString picture = proto::pictures::personPicture(personType);
    return picture.isEmpty() ? QString() : picture + QStringLiteral(";0;_");
}

void SetChildEnabled(QWidget *container, bool value)
{
    if (!container)
        return;
    // Direct children are enough, because Qt disables the descendants of a disabled widget along
    // with it. Widgets deeper down that were disabled on their own stay so when the parent is
    // enabled again.
    for (QWidget *w : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->setEnabled(value);
}

void Seta_Campo_Null(ClientDataSet *ds)
{
    if (!ds || !ds->editing())
        return; // only a record being edited is about to be posted
    for (int i = 0; i < ds->fieldCount(); ++i) {
        Field *f = ds->field(i);
        // Calculated fields are skipped because writing one outside its calculation throws.
        if (f->dataType() == proto::FieldType::String && !f->calculated() && !f->isNull()
            && EmptyString(f->asString()))
            f->clear();
    }
}

bool ValidEx(DataSource *, int pictureType, QString &code, const QList<int> &options,
             const QString &emptyText, bool flag)
{
    const TDBPicture *pict = DBPictObj(pictureType);
    const QString bare = pict->bare(code);
    if (bare.isEmpty()) {
        if (flag && !emptyText.isEmpty())
            MensErro(emptyText);
        return false;
    }
    // The length check needs a picture with levels; one without levels accepts a code of any
    // length here.
    const bool tooLong = pict->GetTtNiveis() > 0 && bare.size() > pict->totalLength();
    const bool needsLevel = options.contains(3);
    // If the levels of a picture end at 1 and 3 digits, "12" is refused under option 3 and
    // accepted without it. The code is overwritten with its bare form only after these checks, so
    // a refused text stays as typed.
    if (tooLong || (needsLevel && pict->levelOf(bare) == 0)) {
        if (!flag)
            return false;
        MensErro(QStringLiteral("Código \"%1\" não corresponde a um nível da máscara %2.")
                     .arg(code.trimmed(), pict->picture()));
    }
    code = bare;
    return true;
}

bool Pesquisar(DataSource *ds, const QString &title, bool, bool) { return dialogs().pesquisar(ds, title); }

bool PesquisaLista(DataSource *ds, const QString &keyField, const QString &title, bool, QString &list)
{
    QStringList chosen;
    // "0001, ,T,0003" gives the marks 0001 and 0003. The caller's list is assigned after
    // confirmation, so cancelling keeps it.
    for (const QString &code : list.split(u',', Qt::SkipEmptyParts)) {
        const QString c = code.trimmed();
        if (!c.isEmpty() && c != u"T")
            chosen.append(c);
    }
    if (!dialogs().pesquisaLista(ds, keyField, title, &chosen))
        return false;
    list = chosen.join(u',');
    return true;
}

bool Procura(ClientDataSet *ds) { return dialogs().procura(ds); }

void ActiveShowAvi(QWidget *, int kind, const QString &text) { dialogs().showWait(kind, text); }

void DeactiveShowAvi() { dialogs().hideWait(); }

namespace {

QString withoutAccelerator(QString text)
{
    // "&Fechar" -> "Fechar"; "&&" stands for a literal '&'.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The doubled marks are parked as \x01 first, otherwise this would remove them too: "Salvar &&
    // &Sair" ends as "Salvar & Sair".
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text.trimmed();
}

// Where a widget's own readable name comes from, by kind of widget.
using OwnText = QString (*)(QWidget *);
// Tried in order until one gives a non-empty text, so the tool tip stays the last resort.
const OwnText kOwnTexts[] = {
    [](QWidget *w) { auto *b = qobject_cast<QAbstractButton *>(w); return b ? b->text() : QString(); },
    [](QWidget *w) { auto *g = qobject_cast<QGroupBox *>(w); return g ? g->title() : QString(); },
    [](QWidget *w) { auto *l = qobject_cast<QLabel *>(w); return l ? l->text() : QString(); },
    [](QWidget *w) { auto *e = qobject_cast<QLineEdit *>(w); return e ? e->placeholderText() : QString(); },
    [](QWidget *w) {
        // A page of a tab control is named by its tab.
        QWidget *p = w->parentWidget();
        // Qt puts the pages of a tab widget inside an inner stack, so the tab widget is the
        // grandparent of a page.
        auto *tabs = p ? qobject_cast<QTabWidget *>(p->parentWidget()) : nullptr;
        const int i = tabs ? tabs->indexOf(w) : -1;
        return i >= 0 ? tabs->tabText(i) : QString();
    },
    [](QWidget *w) { return w->toolTip(); },
};

} // namespace

void Trad(QWidget *form)
{
    if (!form)
        return;
    QList<QWidget *> widgets = form->findChildren<QWidget *>();
    widgets.prepend(form);

    // Buddy labels first: they name the control they stand for.
    for (QWidget *w : widgets) {
        auto *label = qobject_cast<QLabel *>(w);
        QWidget *buddy = label ? label->buddy() : nullptr;
        if (buddy && buddy->accessibleName().isEmpty())
            buddy->setAccessibleName(withoutAccelerator(label->text()));
    }
    for (QWidget *w : widgets) {
        // Names already present, including those just given by buddy labels, are kept, so running
        // this twice changes nothing more.
        if (!w->accessibleName().isEmpty())
            continue;
        if (w == form) {
            if (!form->windowTitle().isEmpty())
                form->setAccessibleName(form->windowTitle());
            continue;
        }
        for (OwnText own : kOwnTexts) {
            const QString text = withoutAccelerator(own(w));
            if (!text.isEmpty()) {
                w->setAccessibleName(text);
                break;
            }
        }
    }
}

} // namespace kit
