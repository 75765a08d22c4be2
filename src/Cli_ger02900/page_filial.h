#pragma once
// Page "Filial": each branch with its ledger account and its transit account
// (tab tshFili of pgcFili, grid dbgFilial over cdsFilialCtbl). The transit
// flag IDCONTTRANSIT ('S'/'N') is shown and picked as "Sim"/"Não".

#include "listpage.h"

namespace ger02900 {

class TPageFilial : public ListPage {
public:
    explicit TPageFilial(EditorContext &editor);

    void wire() override;

    // While editing, a new code empties its account name until a lookup fills it.
    void cdsFilialCtblCDCONTCTBLChange(kit::Field &sender);
    void cdsFilialCtblCDCONTTRANSITChange(kit::Field &sender);

private:
    void emptyNameOf(const QString &codeField);
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageFilial(EditorContext &editor, const QString &caption);

} // namespace ger02900
