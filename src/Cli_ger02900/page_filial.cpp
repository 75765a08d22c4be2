#include "page_filial.h"

#include "Cli_ger02900.h"
#include "pages.h"

#include "kit/dataset.h"
#include "kit/messages.h"

namespace ger02900 {

namespace {

const AccountListDef kFilial{
    "pgcFili", "tshFili", "Filial", "dbgFilial", "cdsFilialCtbl",
    {
        {"CDFILIAL", {}, 30, true},
        {"NMFILIAL", {}, 213, true},
        {"CDCONTCTBL", {}, 100, false, true},
        {"NMCONTCTBL", {}, 202, true},
        {"CDCONTTRANSIT", "Conta Transitória", 100},
        {"NMCONTCTBLIT", "Descrição da Conta", 202},
        {"IDCONTTRANSIT", "Considera Ct.Transitória", 145, false, false, {"Não", "Sim"}},
    },
    {{"CDCONTCTBL", "NMCONTCTBL"}, {"CDCONTTRANSIT", "NMCONTCTBLIT"}},
    false,
    {}, {},
};

// Stored letter of the transit flag and the message key of its text.
struct FlagText {
    const char *code;
    const char *key;
};
constexpr FlagText kFlagTexts[] = {{"S", "S"}, {"N", "N"}};

} // namespace

TPageFilial::TPageFilial(TfrmParamContabil &editor)
    : AccountListPage(editor, QStringLiteral("Filial"), kFilial)
{
}

void TPageFilial::wire()
{
    AccountListPage::wire();
    kit::ClientDataSet *ds = dataSet();
    ds->fieldByName(QStringLiteral("CDCONTCTBL"))->onChange = [this](kit::Field &f) { cdsFilialCtblCDCONTCTBLChange(f); };
    ds->fieldByName(QStringLiteral("CDCONTTRANSIT"))->onChange = [this](kit::Field &f) { cdsFilialCtblCDCONTTRANSITChange(f); };
    kit::Field *flag = ds->fieldByName(QStringLiteral("IDCONTTRANSIT"));
    flag->onGetText = [this](const kit::Field &f, bool display) { return cdsFilialCtblIDCONTTRANSITGetText(f, display); };
    flag->onSetText = [this](kit::Field &f, const QString &text) { cdsFilialCtblIDCONTTRANSITSetText(f, text); };
}

void TPageFilial::emptyNameOf(const QString &codeField)
{
    if (dataSet()->state() != kit::DataSetState::Edit)
        return;
    for (const AccountPair &p : def.accounts)
        if (p.code == codeField)
            dataSet()->fieldByName(p.name)->setAsString(QString());
}

void TPageFilial::cdsFilialCtblCDCONTCTBLChange(kit::Field &sender) { emptyNameOf(sender.fieldName()); }
void TPageFilial::cdsFilialCtblCDCONTTRANSITChange(kit::Field &sender) { emptyNameOf(sender.fieldName()); }

QString TPageFilial::cdsFilialCtblIDCONTTRANSITGetText(const kit::Field &sender, bool) const
{
    const QString value = sender.asString();
    for (const FlagText &t : kFlagTexts)
        if (value == QLatin1String(t.code))
            return ed.msgPadrao->Msg(QLatin1String(t.key));
    return {};
}

void TPageFilial::cdsFilialCtblIDCONTTRANSITSetText(kit::Field &sender, const QString &text)
{
    for (const FlagText &t : kFlagTexts)
        if (text == ed.msgPadrao->Msg(QLatin1String(t.key)))
            sender.setAsString(QLatin1String(t.code));
}

EditorPage *makePageFilial(TfrmParamContabil &editor) { return new TPageFilial(editor); }

} // namespace ger02900
