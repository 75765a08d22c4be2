#pragma once
// Page "Filial": each branch with its ledger account and its transit account
// (tab tshFili of pgcFili, grid dbgFilial over cdsFilialCtbl). The transit
// flag IDCONTTRANSIT ('S'/'N') is shown and picked as "Sim"/"Não".

#include "accountlist.h"

namespace ger02900 {

class TPageFilial : public AccountListPage {
public:
    explicit TPageFilial(TfrmParamContabil &editor);

    void wire() override;

    void dtsFilialCtblStateChange() { stateChange(); }
    void cdsFilialCtblBeforePost() { beforePost(); }
    // While editing, a new code empties its account name until a lookup fills it.
    void cdsFilialCtblCDCONTCTBLChange(kit::Field &sender);
    void cdsFilialCtblCDCONTTRANSITChange(kit::Field &sender);
    // 'S' shows "Sim", 'N' "Não", anything else nothing; those two texts store
    // their letter and any other text leaves the flag as it is.
    QString cdsFilialCtblIDCONTTRANSITGetText(const kit::Field &sender, bool displayText) const;
    void cdsFilialCtblIDCONTTRANSITSetText(kit::Field &sender, const QString &text);

private:
    void emptyNameOf(const QString &codeField);
};

} // namespace ger02900
